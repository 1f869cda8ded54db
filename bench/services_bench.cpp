// The load cost of the service descriptions: koral-bench-services [PLUGIN]
// Each sample runs in a fresh child process, so that the tables are read cold: the time of the
// first registerServiceDescriptions() (the one the plug-in's start-up makes), of a second call,
// and of dlopen() of the plug-in without calling any of its entry points. Prints the median and
// the extremes of each; figures only.

#include "services/servicedescriptions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample
{
    double firstMicroseconds = 0;
    double againMicroseconds = 0;
    double dlopenMicroseconds = -1; // negative: not measured or failed
    int interfaces = 0;
    int types = 0;
};

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

Sample measure(const char *plugin)
{
    Sample sample;
    auto start = Clock::now();
    const koral::ServiceRegistration &registration = koral::registerServiceDescriptions();
    sample.firstMicroseconds = microsecondsSince(start);
    sample.interfaces = registration.interfaces;
    sample.types = registration.types;

    start = Clock::now();
    (void)koral::registerServiceDescriptions();
    sample.againMicroseconds = microsecondsSince(start);

    if (plugin) {
        start = Clock::now();
        void *handle = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
        const double elapsed = microsecondsSince(start);
        if (handle)
            sample.dlopenMicroseconds = elapsed;
        else
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
    }
    return sample;
}

// One sample from a child process that starts cold.
bool sampleInChild(const char *plugin, Sample &sample)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(fds[0]);
        const Sample measured = measure(plugin);
        const ssize_t written = write(fds[1], &measured, sizeof measured);
        _exit(written == ssize_t(sizeof measured) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &sample, sizeof sample);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == ssize_t(sizeof sample) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void report(const char *what, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("  %-47s not measured\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("  %-47s median %9.1f us   min %9.1f us   max %9.1f us\n",
                what,
                values[values.size() / 2],
                values.front(),
                values.back());
}

} // namespace

int main(int argc, char **argv)
{
#ifdef KORAL_PLUGIN_PATH
    const char *plugin = argc > 1 ? argv[1] : KORAL_PLUGIN_PATH;
#else
    const char *plugin = argc > 1 ? argv[1] : nullptr;
#endif
    constexpr int samples = 15;
    std::vector<double> first, again, loads;
    Sample sample;
    for (int i = 0; i < samples; ++i) {
        if (!sampleInChild(plugin, sample))
            continue;
        first.push_back(sample.firstMicroseconds);
        again.push_back(sample.againMicroseconds);
        if (sample.dlopenMicroseconds >= 0)
            loads.push_back(sample.dlopenMicroseconds);
    }
    std::printf("service descriptions: %d interfaces, %d types; %zu cold processes\n",
                sample.interfaces,
                sample.types,
                first.size());
    report("registerServiceDescriptions(), first call", first);
    report("registerServiceDescriptions(), again", again);
    report("dlopen of the plug-in (no entry point called)", loads);
    return first.empty() ? 1 : 0;
}
