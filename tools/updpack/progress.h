#pragma once
// Progress counted in bytes, and the bar on stderr that shows it. The bar is drawn only
// when stderr is a terminal, so redirected output and the tests see nothing of it.
#include <cstdint>
#include <string>
#include <string_view>

namespace updpack {

// What long work tells of its progress: the bytes it has just gone through.
class ByteProgress {
public:
    virtual void Advance(int64_t bytes) = 0;

protected:
    ~ByteProgress() = default;
};

class ProgressBar final : public ByteProgress {
public:
    ProgressBar(std::string label, int64_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Advance(int64_t bytes) override;
    // Draws the last state and ends the line; later calls do nothing.
    void Finish();

private:
    void Draw();
    std::string label_;
    int64_t total_;
    int64_t done_ = 0;
    int lastPercent_ = -1;
    bool enabled_;
};

// One line of the bar, e.g. "build  45% [#########           ] 1.2 MiB of 2.7 MiB".
std::string ProgressLine(std::string_view label, int64_t done, int64_t total);

}  // namespace updpack
