// Naming a batch: one template expansion per image, then the numbering of the whole list.

#include "PluffCore/Naming/NameTemplate.h"
#include "PluffCore/Naming/OutputNames.h"
#include "PluffCore/Naming/RenameParams.h"

#include <benchmark/benchmark.h>

// Times template expansion, the numbering of a whole list and the splitting of a date apart from
// each other, so a slower batch can be traced to one of them. Each benchmark prepares its inputs
// before the timed loop, and DoNotOptimize keeps the unused results from being compiled away.
static void NameTemplateExpand(benchmark::State& state) {
    pluff::NameTemplateContext context;
    context.originalName = "IMG_0001";
    context.exportWidth = 1920;
    context.exportHeight = 1080;
    context.timeZone = pluff::TimeZone{"Europe/Berlin"};
    context.presetName = "Web: large";
    context.variables = {{"client", "ACME/Europe"}};
    const std::string templateText = "{{var:Client}}-{{date}}-{{original}}-{{width}}w-{{number:3}}";
    for (auto _ : state) {
        benchmark::DoNotOptimize(pluff::NameTemplate::expand(templateText, context));
        // Moves on to the next image, so successive expansions do not see identical input.
        ++context.index;
    }
}
BENCHMARK(NameTemplateExpand);

static void UniqueNamesOfRepeats(benchmark::State& state) {
    const std::vector<std::string> names(std::size_t(state.range(0)), "Trip 2024-03-05.jpg");
    for (auto _ : state) benchmark::DoNotOptimize(pluff::uniqueNames(names, true));
    // Counts names, not calls, so the two list sizes compare directly: a lower rate at 10000 means
    // the cost grows faster than the list.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UniqueNamesOfRepeats)->Arg(1000)->Arg(10000);

static void NameTemplateExpandWithoutDate(benchmark::State& state) {
    pluff::NameTemplateContext context;
    context.originalName = "IMG_0001";
    for (auto _ : state) benchmark::DoNotOptimize(pluff::NameTemplate::expand("{{original}}-{{number:3}}", context));
}
BENCHMARK(NameTemplateExpandWithoutDate);

static void DatePartsInZone(benchmark::State& state) {
    const pluff::TimeZone zone{"Europe/Berlin"};
    for (auto _ : state) benchmark::DoNotOptimize(pluff::DateParts::of(pluff::Instant{}, zone));
}
BENCHMARK(DatePartsInZone);
