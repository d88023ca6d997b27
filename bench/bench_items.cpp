// Loads product files into a product list, searches them as the search dialog does,
// and prints times and the process's peak memory.
//
//     bench_items.exe [--repeat N] product-file...
//
// One line per file: lines, best and median load time, the best time to read the same
// file and split it into lines (std::getline into a vector of strings) and the load
// time as a multiple of it, FindItem of every code, the best time of a search for each
// of the texts below into a result list (records only: the benchmark opens no window),
// and the process's working set at start and at its peak.
#include "Carvelo/DatabaseCtrl.h"
#include "BenchClock.h"

#include <psapi.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

SIZE_T WorkingSetKB(bool bPeak)
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return (bPeak ? pmc.PeakWorkingSetSize : pmc.WorkingSetSize) / 1024;
}

// Reads the file and splits it into lines; answers the number of lines.
size_t ReadAndSplit(const char* pszFile)
{
    std::ifstream in(pszFile, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines.size();
}

// The search dialog's limit.
const int MAX_RESULTS = 200;

struct SearchCase {
    const char* pszName;
    const char* pszText;
};

// The one word begins the descriptions of about one product in 38: in the larger file
// more than the limit, where the search ends at the limit. The other texts but the
// empty one match fewer products than the limit, so the search walks the whole list.
const SearchCase SEARCHES[] = {
    {"empty", ""},
    {"one_word", "chloramphenicol"},
    {"three_words", "para 120mg/5ml 150ml"},
    {"leading_space", " 400iu 28"},
};

} // namespace

int main(int argc, char** argv)
{
    const SIZE_T nStartKB = WorkingSetKB(false);
    int nRepeat = 5;
    int i = 1;
    if (argc > 2 && strcmp(argv[1], "--repeat") == 0) {
        nRepeat = std::max(1, atoi(argv[2]));
        i = 3;
    }
    if (i >= argc) {
        fprintf(stderr, "usage: bench_items [--repeat N] product-file...\n");
        return 2;
    }
    for (; i < argc; i++) {
        std::vector<double> loads;
        double dSplitBest = 1e30;
        std::vector<double> searchBest(std::size(SEARCHES), 1e30);
        std::vector<int> searchHits(std::size(SEARCHES));
        int nLines = 0;
        double dFind = 0;
        for (int r = 0; r < nRepeat; r++) {
            double t0 = Now();
            size_t nSplit = ReadAndSplit(argv[i]);
            dSplitBest = std::min(dSplitBest, Now() - t0);

            auto pList = std::make_unique<CDatabaseCtrl>();
            pList->SetMode(MODE_DATABASE);
            t0 = Now();
            if (!pList->Load(argv[i])) {
                fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            loads.push_back(Now() - t0);

            for (size_t s = 0; s < std::size(SEARCHES); s++) {
                CDatabaseCtrl results;
                results.SetMode(MODE_SEARCH);
                t0 = Now();
                results.Search(pList.get(), SEARCHES[s].pszText, MAX_RESULTS);
                searchBest[s] = std::min(searchBest[s], Now() - t0);
                searchHits[s] = 0;
                for (CDatabaseItem* p = results.m_pHead; p; p = p->m_pNext)
                    searchHits[s]++;
            }
            if (r > 0)
                continue;

            std::vector<const char*> codes;
            for (CDatabaseItem* p = pList->m_pHead; p; p = p->m_pNext)
                codes.push_back(p->m_pszCode);
            nLines = (int)codes.size();
            if ((size_t)nLines != nSplit) {
                fprintf(stderr, "%s: %d records from %u lines\n", argv[i], nLines, (unsigned)nSplit);
                return 1;
            }
            t0 = Now();
            for (const char* psz : codes) {
                int nPos = -1;
                if (!pList->FindItem(psz, &nPos)) {
                    fprintf(stderr, "code %s not found\n", psz);
                    return 1;
                }
            }
            dFind = Now() - t0;
        }
        std::vector<double> sorted = loads;
        std::sort(sorted.begin(), sorted.end());
        printf("file=%s lines=%d load_best_ms=%.2f load_median_ms=%.2f read_split_best_ms=%.2f load_multiple=%.2f "
               "finditem_all_ms=%.2f",
               argv[i], nLines, sorted.front(), sorted[sorted.size() / 2], dSplitBest, sorted.front() / dSplitBest,
               dFind);
        for (size_t s = 0; s < std::size(SEARCHES); s++)
            printf(" search_%s_ms=%.2f search_%s_results=%d", SEARCHES[s].pszName, searchBest[s], SEARCHES[s].pszName,
                   searchHits[s]);
        printf(" start_working_set_kb=%lu peak_working_set_kb=%lu\n", (unsigned long)nStartKB,
               (unsigned long)WorkingSetKB(true));
        fflush(stdout);
    }
    return 0;
}
