// What every benchmark ends with: the median it judges by, and its verdict against its target on
// its last line, which is also its exit code, so that a person or a script reading a run knows
// at once whether it met its targets.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The middle value, or the mean of the two middle values of an even count.
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Figures judged against the most they may be, and the verdict on them all.
class Verdict
{
public:
    // name's value must be at most target.
    void AtMost(const char *name, double value, double target)
    {
        char figure[160];
        std::snprintf(figure, sizeof figure, "%s %.3f (at most %.2f)", name, value, target);
        FFigures += (FFigures.empty() ? "" : ", ") + std::string(figure);
        FMet = FMet && value <= target;
    }

    // Prints the last line and gives the exit code: 0 when every figure met its target, 1 if not.
    int Print() const
    {
        std::printf("verdict: %s: %s\n", FMet ? "met" : "MISSED", FFigures.c_str());
        return FMet ? 0 : 1;
    }

private:
    std::string FFigures;
    bool FMet = true;
};
