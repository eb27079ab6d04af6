#pragma once
// Helpers for tests that create real windows: a fixture that leaves the application
// object as it found it, and small readers of windows seen from outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A visible or hidden top-level window of this process with that class (and caption,
// unless caption is nullptr); nullptr when there is none.
HWND FindOwnWindow(const char* className, const char* caption = nullptr);
std::string WindowText(HWND hwnd);
std::string ClassName(HWND hwnd);
// All descendants, in the order EnumChildWindows gives them.
std::vector<HWND> ChildWindows(HWND parent);
// The window as it stands on screen, as NAME.bmp in $UPD_ARTIFACTS when that is set.
void SaveArtifact(HWND hwnd, const std::string& name);
