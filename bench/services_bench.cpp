// The load cost of the service descriptions: koral-bench-services [PLUGIN]
// Each sample runs in a fresh child process, so that the tables are read cold: the time of the
// first registerServiceDescriptions() (the one the plug-in's start-up makes), of a second call,
// and of dlopen() of the plug-in without calling any of its entry points. Prints the median and
// the extremes of each, then the types each unit registers against the counts the services'
// descriptions give; figures only.

#include "services/generictypes.h"
#include "services/remclassregistry.h"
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

// Travels from the child to the parent as raw bytes, so it must remain trivially copyable: plain
// numbers only, no strings, containers or pointers.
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

// Meant for a fresh process: the first figure is a cold one only if nothing in this process has
// registered the descriptions before.
Sample measure(const char *plugin)
{
    Sample sample;
    auto start = Clock::now();
    const koral::ServiceRegistration &registration = koral::registerServiceDescriptions();
    // The clock is read before the counts are copied, so that only the call itself is timed.
    sample.firstMicroseconds = microsecondsSince(start);
    sample.interfaces = registration.interfaces;
    sample.types = registration.types;

    start = Clock::now();
    (void)koral::registerServiceDescriptions();
    sample.againMicroseconds = microsecondsSince(start);

    // Without a path the step is skipped, as dlopen() of a null pointer would succeed with a
    // handle to the program itself and give a meaningless time.
    if (plugin) {
        start = Clock::now();
        // RTLD_NOW resolves all the symbols during the call, so their cost is part of the figure
        // instead of being put off to a first use.
        void *handle = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
        // Taken before the handle is looked at, so that writing an error message is never part of
        // the time.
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
        // The structure is far smaller than what a pipe takes in one piece, so one write here and
        // one read in the parent are enough.
        const ssize_t written = write(fds[1], &measured, sizeof measured);
        // Leaves without running static destructors or flushing stdio buffers copied from the
        // parent, whose pending output could otherwise appear twice.
        _exit(written == ssize_t(sizeof measured) ? 0 : 1);
    }
    // The parent must give up its own writing end before it reads: with that end open, a child
    // that died without writing would leave read() waiting for ever.
    close(fds[1]);
    const ssize_t got = read(fds[0], &sample, sizeof sample);
    close(fds[0]);
    int status = 0;
    // Collects the child whether or not the read succeeded, so that no zombie process is left
    // behind.
    waitpid(child, &status, 0);
    // A sample counts only if it arrived whole and the child ended normally with code 0.
    return got == ssize_t(sizeof sample) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes the values by copy because it sorts them; the caller's vector keeps its order.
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

// What each unit's description counts: classes, element classes, arrays, enumerations, text
// types and item-name registrations.
struct UnitCounts
{
    const char16_t *unit;
    // In the order of the table's columns: the first five follow kinds in reportTypes(), the sixth
    // is the item names.
    int counts[6];
};
// Expected figures, kept by hand. They are only printed beside the registered ones: a difference
// shows up as, say, 233/234 and does not change the exit code.
constexpr UnitCounts described[] = {
    { u"WSCargas", { 234, 234, 89, 91, 0, 117 } },
    { u"WSNFe", { 87, 87, 30, 50, 0, 32 } },
    { u"WSCTe", { 119, 119, 49, 62, 0, 53 } },
    { u"WSMDFe", { 47, 47, 17, 32, 0, 21 } },
    { u"WSIntegracaoRavex", { 31, 4, 16, 0, 0, 6 } },
    { u"WS_PamCard", { 2, 0, 1, 0, 0, 1 } },
    { u"WS_CEP", { 1, 0, 1, 0, 0, 0 } },
    { u"WS_MDE", { 1, 0, 1, 0, 0, 0 } },
    { u"U_WSIntegracaoCTF", { 3, 1, 0, 0, 0, 0 } },
    { u"InvoiceCareServices1", { 0, 0, 0, 0, 2, 0 } },
};

// Has to equal the size of UnitCounts::counts. printCounts() takes arrays of exactly this length,
// so changing one without the other does not compile.
constexpr int columns = 6;

// One line of the table: a label, then "registered/described" per column.
void printCounts(const char *label, const int (&registered)[columns], const int (&counts)[columns])
{
    std::printf("  %-22s", label);
    // The same widths as in the heading that reportTypes() prints; change both together or the
    // columns no longer line up.
    const int widths[columns] = { 9, 9, 9, 9, 7, 10 };
    for (int k = 0; k < columns; ++k) {
        // Just enough for the longest case: two ints of 11 characters with their signs, the slash
        // and the closing null make 24. The pair is put together first so that it is right-aligned
        // as one piece.
        char cell[24];
        std::snprintf(cell, sizeof cell, "%d/%d", registered[k], counts[k]);
        std::printf(" %*s", widths[k], cell);
    }
    std::printf("\n");
}

void reportTypes()
{
    using koral::RemClassRegistry;
    using koral::RemotableKind;
    constexpr RemotableKind kinds[] = { RemotableKind::StructureClass,
                                        RemotableKind::ElementClass,
                                        RemotableKind::Array,
                                        RemotableKind::Enumeration,
                                        RemotableKind::Text };
    std::printf("types registered, per unit (registered/described):\n");
    std::printf("  %-22s %9s %9s %9s %9s %7s %10s\n",
                "unit",
                "classes",
                "elements",
                "arrays",
                "enums",
                "texts",
                "item names");
    int totals[columns] = {}, describedTotals[columns] = {};
    for (const UnitCounts &u : described) {
        const QStringView unit(u.unit);
        int reached[columns];
        // Stops one column short, as item names are not a kind of type and are counted by a call
        // of their own below.
        for (int k = 0; k < columns - 1; ++k)
            reached[k] = RemClassRegistry::count(unit, kinds[k]);
        reached[columns - 1] = RemClassRegistry::itemNameCount(unit);
        for (int k = 0; k < columns; ++k) {
            totals[k] += reached[k];
            describedTotals[k] += u.counts[k];
        }
        // The temporary UTF-8 copy lives until the end of this statement, so the pointer stays
        // valid throughout the call.
        printCounts(unit.toUtf8().constData(), reached, u.counts);
    }
    printCounts("all units", totals, describedTotals);

    int results = 0, pages = 0, undetermined = 0;
    for (const koral::GenericType &g : koral::GenericTypes::all()) {
        (g.form == koral::GenericForm::Page ? pages : results) += 1;
        // The property whose type tells the forms apart is the first for a page and the fourth for
        // anything else, so a type that is not a page needs at least four properties. An empty
        // type name counts as undetermined.
        const auto &carrying = g.properties.at(g.form == koral::GenericForm::Page ? 0 : 3);
        if (carrying.type.isEmpty())
            ++undetermined;
    }
    std::printf("generic types described by their rule: %d results, %d pages; %d of them carry a "
                "type their unit holds in several namespaces, left unnamed\n",
                results,
                pages,
                undetermined);
}

} // namespace

int main(int argc, char **argv)
{
#ifdef KORAL_PLUGIN_PATH
    // A path on the command line takes precedence over the one built in.
    const char *plugin = argc > 1 ? argv[1] : KORAL_PLUGIN_PATH;
#else
    const char *plugin = argc > 1 ? argv[1] : nullptr;
#endif
    // An odd number, so that the median is a true middle value when every child succeeds.
    constexpr int samples = 15;
    std::vector<double> first, again, loads;
    Sample sample;
    for (int i = 0; i < samples; ++i) {
        // A failed child only makes the series shorter; the number of processes printed below
        // counts the successful ones.
        if (!sampleInChild(plugin, sample))
            continue;
        first.push_back(sample.firstMicroseconds);
        again.push_back(sample.againMicroseconds);
        // Loads are collected apart from the other two series: a child without a plug-in, or whose
        // dlopen() failed, still gives valid registration times.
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
    // Comes after the sampling, because forked children inherit whatever this process has already
    // set up or touched in memory.
    reportTypes();
    // Fails only when not a single sample was obtained; a plug-in that does not load is merely
    // reported as not measured.
    return first.empty() ? 1 : 0;
}
