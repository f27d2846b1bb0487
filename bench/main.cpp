/*
 * Benchmark sections add themselves to one list as their objects are constructed, and main runs
 * the selected ones in that order under a single application object.
 */
#include "bench/Bench.h"

#include "toolkit/Application.h"
#include "toolkit/ErrorBox.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

std::vector<std::pair<const char *, std::function<void()>>> &sections()
{
    // Built on the first call, so a Section constructed during static initialisation finds the
    // list ready in whatever order the source files initialise.
    static std::vector<std::pair<const char *, std::function<void()>>> all;
    return all;
}

} // namespace

bench::Section::Section(const char *name, std::function<void()> run)
{
    sections().emplace_back(name, std::move(run));
}

// floormap_bench [section...]: runs the named sections, or all of them.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    SetErrorBoxRecorder([](const QString &caption, const QString &text) {
        std::fprintf(stderr, "error box %s: %s\n", qPrintable(caption), qPrintable(text));
    });
    for (const auto &[name, run] : sections()) {
        bool wanted = argc < 2;
        // An argument that matches no name selects nothing, and the exit code is still 0.
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], name) == 0;
        if (wanted)
            run();
    }
    return 0;
}
