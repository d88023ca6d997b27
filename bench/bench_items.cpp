// Loads product files into a product list and walks them as the search does;
// prints times and the process's peak memory.
//
//     bench_items.exe [--repeat N] product-file...
//
// One line per file: lines, best and median load time, FindItem of every code,
// search-style walks, and the process's working set at start and at its peak.
#include "Carvelo/DatabaseCtrl.h"

#include <psapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

double Now()
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1000.0 / (double)freq.QuadPart;
}

std::string Upper(const char* psz)
{
    std::string s = psz ? psz : "";
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    }
    return s;
}

// A product matches when the text starts its code, or its first word starts the
// description and every other word occurs in description and size.
bool Matches(const CDatabaseItem* p, const std::vector<std::string>& words, const std::string& text)
{
    if (_strnicmp(p->m_pszCode, text.c_str(), text.size()) == 0)
        return true;
    std::string hay = Upper(p->m_pszDescription) + Upper(p->m_pszSize);
    if (words.empty() || hay.compare(0, words[0].size(), words[0]) != 0)
        return false;
    for (size_t i = 1; i < words.size(); i++) {
        if (hay.find(words[i]) == std::string::npos)
            return false;
    }
    return true;
}

SIZE_T WorkingSetKB(bool bPeak)
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return (bPeak ? pmc.PeakWorkingSetSize : pmc.WorkingSetSize) / 1024;
}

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
        int nLines = 0;
        double dFind = 0, dWalk = 0;
        long nMatches = 0;
        for (int r = 0; r < nRepeat; r++) {
            auto pList = std::make_unique<CDatabaseCtrl>();
            pList->SetMode(MODE_DATABASE);
            double t0 = Now();
            if (!pList->Load(argv[i])) {
                fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            loads.push_back(Now() - t0);
            if (r > 0)
                continue;

            std::vector<const char*> codes;
            for (CDatabaseItem* p = pList->m_pHead; p; p = p->m_pNext)
                codes.push_back(p->m_pszCode);
            nLines = (int)codes.size();
            t0 = Now();
            for (const char* psz : codes) {
                int nPos = -1;
                if (!pList->FindItem(psz, &nPos)) {
                    fprintf(stderr, "code %s not found\n", psz);
                    return 1;
                }
            }
            dFind = Now() - t0;

            const std::vector<std::vector<std::string>> searches = {
                {"PARA"}, {"PARA", "500"}, {"IBU", "TABLETS", "200MG"}, {"ZINC", "50G"}, {"123"}};
            t0 = Now();
            for (const auto& words : searches) {
                std::string text = words[0];
                for (size_t w = 1; w < words.size(); w++)
                    text += " " + words[w];
                for (CDatabaseItem* p = pList->m_pHead; p; p = p->m_pNext)
                    nMatches += Matches(p, words, text);
            }
            dWalk = Now() - t0;
        }
        std::vector<double> sorted = loads;
        std::sort(sorted.begin(), sorted.end());
        printf("file=%s lines=%d load_best_ms=%.2f load_median_ms=%.2f finditem_all_ms=%.2f walks_ms=%.2f "
               "matches=%ld start_working_set_kb=%lu peak_working_set_kb=%lu\n",
               argv[i], nLines, sorted.front(), sorted[sorted.size() / 2], dFind, dWalk, nMatches,
               (unsigned long)nStartKB, (unsigned long)WorkingSetKB(true));
        fflush(stdout);
    }
    return 0;
}
