// How long a lost connection waits before it is looked for again: twice as long after each look
// that finds nothing, up to a limit, and the first wait again once a look succeeds.
#pragma once

class RetryDelay
{
public:
    constexpr RetryDelay(int firstMs, int lastMs) : FFirst(firstMs), FLast(lastMs), FNext(firstMs) {}

    // The wait before the next look; the one after it is longer.
    constexpr int NextMs()
    {
        const int wait = FNext;
        FNext = FNext > FLast / 2 ? FLast : FNext * 2;
        return wait;
    }

    // A look succeeded: a later loss starts again from the first wait.
    constexpr void Reset() { FNext = FFirst; }

private:
    int FFirst;
    int FLast;
    int FNext;
};
