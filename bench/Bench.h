#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// A small side-by-side timer: every figure is the ratio of our time to the
// time of what we compare against, both measured in this one run.
namespace bench {

// The median wall time in seconds of `runs` calls of fn.
inline double medianSeconds(int runs, const std::function<void()> &fn)
{
    std::vector<double> times;
    times.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Prints one figure: "<what>: ours <a> s, <other> <b> s, ratio <a/b> (goal <= <goal>)".
inline void report(const char *what, double ours, const char *other, double theirs, double goal)
{
    const double ratio = theirs > 0 ? ours / theirs : 0;
    std::printf("%-44s ours %9.4f s  %-22s %9.4f s  ratio %7.3f  (goal <= %.2f) %s\n", what, ours,
                other, theirs, ratio, goal, ratio <= goal ? "ok" : "MISSED");
    std::fflush(stdout);
}

// A part of the benchmark program; each part registers itself by a static Section.
struct Section
{
    Section(const char *name, std::function<void()> run);
};

} // namespace bench
