/*
 * Shows work counted in bytes as a bar on stderr. The constructor draws the first state, Advance
 * adds to the count, and Finish or the destructor ends the line; Draw skips calls that leave the
 * percentage unchanged.
 */
#include "updpack/progress.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace updpack {
namespace {

constexpr int kBarWidth = 30;

std::string Bytes(int64_t n) {
    char text[32];
    if (n < 1024) std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(n));
    else if (n < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KiB", n / 1024.0);
    else std::snprintf(text, sizeof text, "%.1f MiB", n / (1024.0 * 1024.0));
    return text;
}

int Percent(int64_t done, int64_t total) {
    // No work counts as finished, which also avoids a division by zero.
    if (total <= 0) return 100;
    // More bytes than announced still show as 100.
    return std::clamp(base::MulDiv64(100, done, total), 0, 100);
}

}  // namespace

std::string ProgressLine(std::string_view label, int64_t done, int64_t total) {
    int percent = Percent(done, total);
    // Rounded down: 45% gives 45 * 30 / 100 = 13 marks, 99% gives 29, and only 100% fills the bar.
    int filled = percent * kBarWidth / 100;
    char head[64];
    std::snprintf(head, sizeof head, " %3d%% [", percent);
    return std::string(label) + head + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] " +
           Bytes(std::min(done, total)) + " of " + Bytes(total);
}

ProgressBar::ProgressBar(std::string label, int64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled) {
    Draw();
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Advance(int64_t bytes) {
    done_ += bytes;
    Draw();
}

void ProgressBar::Draw() {
    if (!enabled_) return;
    int percent = Percent(done_, total_);
    if (percent == lastPercent_) return;  // one redraw per step keeps the terminal calm
    lastPercent_ = percent;
    std::fprintf(stderr, "\r%s", ProgressLine(label_, done_, total_).c_str());
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    if (!enabled_) return;
    Draw();
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // Keeps the destructor from ending the line a second time after an explicit Finish.
    enabled_ = false;
}

}  // namespace updpack
