// Benchmarks of the image-similarity facility (built, never run by CTest).
//
//   bench_similarity search     the pair search alone on 100 000 hashes (goal: ≤ 2 s at level 2)
//   bench_similarity labeled    the labeled photo set: our precision, recall and time beside
//                               findimagedupes (Debian package) at its default threshold
//   bench_similarity            both
#include "platform/similarity/HashPairSearch.h"
#include "platform/similarity/ImageSimilarity.h"
#include "platform/similarity/SimilarPairs.h"
#include "tests/similarity/testset/SimilarityTestSet.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time used so far by this process (all threads) or by its finished children.
double cpuSeconds(int who)
{
    // For RUSAGE_CHILDREN the kernel counts only children that have been waited for, so a running
    // child adds nothing yet.
    rusage usage{};
    getrusage(who, &usage);
    // Whole seconds and microseconds are summed apart, then joined: 1.6 s user and 0.7 s system
    // give 1 + 0 + 1300000 / 1e6 = 2.3 s.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall and processor time of one piece of work; the machine may be shared, so both are shown.
struct Timer {
    // Members are initialised in this order, so the wall clock starts just before the first
    // processor-time reading. wall() and cpu() can be read repeatedly; neither stops the timer.
    int who = RUSAGE_SELF;
    Clock::time_point wallStart = Clock::now();
    double cpuStart;
    explicit Timer(int w = RUSAGE_SELF) : who(w), cpuStart(cpuSeconds(w)) {}
    double wall() const { return secondsSince(wallStart); }
    double cpu() const { return cpuSeconds(who) - cpuStart; }
};

// --- (a) the pair search on precomputed hashes -------------------------------------------

// `count` hashes: unrelated random ones, one in ten with a near copy (0–14 bits away).
std::vector<std::uint64_t> randomHashes(std::size_t count, std::mt19937_64& random)
{
    std::vector<std::uint64_t> hashes;
    while (hashes.size() < count) {
        const std::uint64_t hash = random();
        hashes.push_back(hash);
        // The size is checked again because the hash just added may have filled the last place;
        // without this the result could hold count + 1 hashes.
        if (random() % 10 == 0 && hashes.size() < count) {
            std::uint64_t copy = hash;
            // Draws 0 to 14 flips. A bit drawn twice is restored, so flips of bits 5, 5 and 9
            // leave the copy 1 bit away, and a draw of 0 gives an exact duplicate.
            for (int flips = static_cast<int>(random() % 15); flips > 0; --flips)
                copy ^= std::uint64_t{1} << (random() % 64);
            hashes.push_back(copy);
        }
    }
    return hashes;
}

// Hashes as a real library gives them: many photos of a few kinds of scene, so hashes gather in
// clusters (each hash 10–24 bits from one of 500 centres) instead of spreading evenly.
std::vector<std::uint64_t> clusteredHashes(std::size_t count, std::mt19937_64& random)
{
    // With 100 000 hashes, about 200 gather round each centre, so the search meets far more near
    // pairs than among evenly spread hashes.
    std::vector<std::uint64_t> centres(500);
    for (auto& centre : centres)
        centre = random();
    std::vector<std::uint64_t> hashes(count);
    for (auto& hash : hashes) {
        hash = centres[random() % centres.size()];
        for (int flips = 10 + static_cast<int>(random() % 15); flips > 0; --flips)
            hash ^= std::uint64_t{1} << (random() % 64);
    }
    return hashes;
}

void searchBench()
{
    constexpr std::size_t kCount = 100000;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The fixed seed gives the same hashes on every run, so timings and pair counts can be
    // compared. Both sets draw from this one generator, in the order listed: changing how the
    // first is made changes the second too.
    std::mt19937_64 random(2024);
    const std::vector<std::pair<const char*, std::vector<std::uint64_t>>> sets = {
        {"uniform + near copies", randomHashes(kCount, random)},
        {"clustered (500 centres)", clusteredHashes(kCount, random)},
    };
    std::printf("\n(a) pair search over %zu precomputed 64-bit hashes, multi-index (5 pieces of 12–13 bits)\n", kCount);
    std::printf("%-26s %-6s %7s %8s %10s %9s %9s\n", "hashes", "level", "radius", "threads", "pairs", "wall s", "cpu s");
    for (const auto& [name, hashes] : sets)
        for (int level : {3, 2, 1, 0}) {
            // The radius comes from the similarity code's own level table, so these rows follow
            // any change of the thresholds.
            const int radius = similarity::thresholdsForLevel(level).maxHashDistance;
            for (unsigned threads : {1u, cores}) {
                // On a one-core machine both thread counts are 1; skipping the first avoids
                // printing the same row twice.
                if (threads == 1 && cores == 1)
                    continue;
                // Started anew for each search, so making the hashes is not counted. With several
                // threads the processor time can exceed the wall time.
                const Timer timer;
                const auto pairs = similarity::findHashPairs(hashes, radius, threads);
                std::printf("%-26s %-6d %7d %8u %10zu %9.3f %9.3f\n", name, level, radius, threads, pairs.size(),
                            timer.wall(), timer.cpu());
            }
        }
    std::printf("goal: level 2 (radius 14) ≤ 2 s\n");
}

// --- (b) the labeled set beside findimagedupes -------------------------------------------

using IndexPairs = std::vector<std::pair<std::size_t, std::size_t>>;

// What one tool reported and what it cost in seconds. Pairs hold positions in the test set's
// images, which lets printRow score both tools the same way; when ok is false it prints no
// figures.
struct Run {
    IndexPairs pairs;
    double wall = 0;
    double cpu = 0;
    bool ok = true;
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Run ours(const simtest::TestSet& set, const std::filesystem::path& folder)
{
    const Timer timer;
    std::vector<std::vector<std::uint8_t>> files; // read back from disk, as findimagedupes must
    for (const auto& image : set.images)
        files.push_back(readFile(folder / (image.name + ".jpg")));
    std::vector<ImageSimilarityItem> items;
    // The identifier is the image's position written as text, so the pairs that come back turn
    // into indexes with stoul.
    for (std::size_t i = 0; i < files.size(); ++i)
        items.push_back({std::to_string(i), files[i]});
    const auto found = ImageSimilarity::sharedInstance().similarImages(ImageHashingQuality::High, items);
    Run run;
    // Both times are taken before the identifiers are converted, so that bookkeeping is not
    // charged to the search.
    run.wall = timer.wall();
    run.cpu = timer.cpu();
    for (const auto& [a, b] : found)
        run.pairs.emplace_back(std::stoul(a), std::stoul(b));
    return run;
}

// findimagedupes prints one group of look-alike files per line; every two files of a group
// count as a reported pair.
Run findimagedupes(const simtest::TestSet& set, const std::filesystem::path& folder)
{
    // Leads from a printed path back to the image's position. The keys are built from the same
    // folder string that goes into the command, so the two must stay in step.
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < set.images.size(); ++i)
        position[(folder / (set.images[i].name + ".jpg")).string()] = i;
    const std::string command = "findimagedupes -q -- '" + folder.string() + "' 2>/dev/null";
    Run run;
    // Measures the shell and the program it starts, not this process, whose own work is reading
    // the pipe.
    const Timer timer(RUSAGE_CHILDREN);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        run.ok = false;
        return run;
    }
    std::string output;
    char buffer[4096];
    // Reads to the end of the output before closing the pipe; closing early could cut the program
    // off while it still writes.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose waits for the child, and only then does its processor time show in RUSAGE_CHILDREN,
    // so cpu() must be read after this line.
    run.ok = pclose(pipe) != -1;
    run.wall = timer.wall();
    run.cpu = timer.cpu();
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::size_t> group;
        for (std::string word; words >> word;)
            if (position.count(word))
                group.push_back(position[word]);
        // A line naming images 4, 7 and 9 gives the pairs (4, 7), (4, 9) and (7, 9); a line with
        // one known file gives none.
        for (std::size_t a = 0; a < group.size(); ++a)
            for (std::size_t b = a + 1; b < group.size(); ++b)
                run.pairs.emplace_back(group[a], group[b]);
    }
    return run;
}

void printRow(const char* tool, const char* input, const simtest::TestSet& set, const Run& run)
{
    if (!run.ok) {
        std::printf("%-24s %-36s could not run\n", tool, input);
        return;
    }
    const simtest::PairScore score = simtest::scorePairs(set, run.pairs);
    std::printf("%-24s %-36s %9zu %8zu %10.4f %7.4f %8.3f %8.3f\n", tool, input, score.reportedPairs,
                score.correctPairs, score.precision(), score.recall(), run.wall, run.cpu);
}

void labeledBench()
{
    const auto generated = Clock::now();
    // Made once and used for both encodings, so the two tables rest on the same images and true
    // pairs. Scoring an empty list below serves only to get the number of true pairs.
    const simtest::TestSet set = simtest::makeTestSet();
    std::printf("\n(b) labeled set: %zu images in %d families (%zu true pairs), generated in %.2f s\n", set.images.size(),
                set.families, simtest::scorePairs(set, {}).truePairs, secondsSince(generated));
    std::printf("%-24s %-36s %9s %8s %10s %7s %8s %8s\n", "tool", "input", "reported", "correct", "precision",
                "recall", "wall s", "cpu s");
    // A writable array, since mkdtemp replaces the six X characters in place with the name it
    // chose.
    char pattern[] = "/tmp/tessarin-similarity-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::printf("cannot make a temporary folder\n");
        return;
    }
    const std::filesystem::path root(pattern);
    for (auto [encoding, label] : {std::pair{simtest::Encoding::ScanThumbnail, "scan thumbnails (180 px, JPEG 0.1)"},
                                   std::pair{simtest::Encoding::LibraryFile, "library files"}}) {
        // Each encoding gets its own folder because findimagedupes is given a whole folder; in a
        // shared one, equal file names would also overwrite each other.
        const std::filesystem::path folder = root / (encoding == simtest::Encoding::ScanThumbnail ? "scan" : "library");
        std::filesystem::create_directories(folder);
        for (const auto& image : set.images) {
            // The stream closes at the end of each pass, so every file is flushed before either
            // tool reads it.
            std::ofstream out(folder / (image.name + ".jpg"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(image.bytes(encoding).data()),
                      static_cast<std::streamsize>(image.bytes(encoding).size()));
        }
        // The tools run one after the other, so they do not compete with each other for the
        // processor.
        const Run theirs = findimagedupes(set, folder);
        const Run mine = ours(set, folder);
        printRow("Tessarin (level 2)", label, set, mine);
        printRow("findimagedupes (90 %)", label, set, theirs);
        // The ratios need a finished run and divisors above zero. Above 1 means Tessarin was
        // faster: 6.0 s against 0.5 s prints 12.0×.
        if (theirs.ok && mine.wall > 0 && mine.cpu > 0)
            std::printf("%-24s %-36s findimagedupes / Tessarin: wall %.1f×, cpu %.1f×\n", "", "", theirs.wall / mine.wall,
                        theirs.cpu / mine.cpu);
    }
    std::filesystem::remove_all(root);
    std::printf("Tessarin uses %u threads; findimagedupes runs single-threaded.\n",
                std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is built, since Qt picks its platform plugin
    // there; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the labeled set draws text
    const char* part = argc > 1 ? argv[1] : "";
    // Without an argument part is an empty string, its first character is the terminating zero,
    // and both benchmarks run.
    if (!*part || std::strcmp(part, "search") == 0)
        searchBench();
    if (!*part || std::strcmp(part, "labeled") == 0)
        labeledBench();
    return 0;
}
