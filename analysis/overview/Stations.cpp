#include "Stations.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace analysis {

namespace {

// Two base distances this close (mm) are the same distance.
constexpr double kSameDistance = 1e-6;

// The code points of a UTF-8 text; a byte that starts no valid sequence
// stands for itself.
std::vector<char32_t> codePoints(const std::string &text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool valid = extra > 0 && i + extra < text.size();
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(valid ? c : b);
        i += valid ? 1 + extra : 1;
    }
    return out;
}

char32_t folded(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + (U'a' - U'A');
    if (c >= U'А' && c <= U'Я')
        return c + (U'а' - U'А');
    if (c == U'Ё' || c == U'ё')
        return U'е';
    return c;
}

double baseDistance(const Sensor &a, const Sensor &b)
{
    return std::hypot(*a.x0 - *b.x0, *a.y0 - *b.y0);
}

// -1 when the pair (manual m, automatic a) is nearer than (m2, a2), +1 when
// farther, 0 when nothing tells them apart.
int compareCandidates(const Sensor &m, const Sensor &a, const Sensor &m2, const Sensor &a2)
{
    const double d = baseDistance(m, a), d2 = baseDistance(m2, a2);
    if (std::abs(d - d2) > kSameDistance)
        return d < d2 ? -1 : 1;
    const std::size_t n = nameDistance(m.name, a.name), n2 = nameDistance(m2.name, a2.name);
    return n == n2 ? 0 : n < n2 ? -1 : 1;
}

bool byName(const Sensor &a, const Sensor &b)
{
    return a.name != b.name ? naturalLess(a.name, b.name) : a.id < b.id;
}

// One element's sensors told into the lists.
void pairElement(std::vector<Sensor> manual, std::vector<Sensor> automatic, SensorMatching &out)
{
    std::sort(manual.begin(), manual.end(), byName);
    std::sort(automatic.begin(), automatic.end(), byName);
    if (manual.empty() || automatic.empty()) {
        out.lonelyManual.insert(out.lonelyManual.end(), manual.begin(), manual.end());
        out.lonelyAutomatic.insert(out.lonelyAutomatic.end(), automatic.begin(), automatic.end());
        return;
    }
    if (manual.size() == 1 && automatic.size() == 1) {
        out.matches.push_back({manual.front(), automatic.front()});
        return;
    }
    const auto unknown = [](const Sensor &s) { return !hasBase(s); };
    if (std::any_of(manual.begin(), manual.end(), unknown) || std::any_of(automatic.begin(), automatic.end(), unknown)) {
        // The bases would decide and cannot: nothing is chosen.
        for (const Sensor &m : manual)
            out.unsure.push_back({m, automatic});
        return;
    }
    std::vector<bool> manualFree(manual.size(), true), automaticFree(automatic.size(), true);
    for (;;) {
        // The nearest free couple.
        std::optional<std::pair<std::size_t, std::size_t>> best;
        for (std::size_t i = 0; i < manual.size(); ++i) {
            for (std::size_t j = 0; j < automatic.size() && manualFree[i]; ++j) {
                if (automaticFree[j] &&
                    (!best || compareCandidates(manual[i], automatic[j], manual[best->first], automatic[best->second]) < 0))
                    best = {{i, j}};
            }
        }
        if (!best)
            break;
        // Every free couple as near as it, linked to it through a sensor they share.
        std::set<std::size_t> tiedManual{best->first}, tiedAutomatic{best->second};
        for (bool grown = true; grown;) {
            grown = false;
            for (std::size_t i = 0; i < manual.size(); ++i) {
                for (std::size_t j = 0; j < automatic.size(); ++j) {
                    if (!manualFree[i] || !automaticFree[j] || (tiedManual.count(i) && tiedAutomatic.count(j)))
                        continue;
                    if (!tiedManual.count(i) && !tiedAutomatic.count(j))
                        continue;
                    if (compareCandidates(manual[i], automatic[j], manual[best->first], automatic[best->second]) == 0) {
                        grown |= tiedManual.insert(i).second;
                        grown |= tiedAutomatic.insert(j).second;
                    }
                }
            }
        }
        if (tiedManual.size() == 1 && tiedAutomatic.size() == 1) {
            out.matches.push_back({manual[best->first], automatic[best->second]});
        } else {
            std::vector<Sensor> candidates;
            for (std::size_t j : tiedAutomatic)
                candidates.push_back(automatic[j]);
            for (std::size_t i : tiedManual)
                out.unsure.push_back({manual[i], candidates});
        }
        for (std::size_t i : tiedManual)
            manualFree[i] = false;
        for (std::size_t j : tiedAutomatic)
            automaticFree[j] = false;
    }
    for (std::size_t i = 0; i < manual.size(); ++i) {
        if (manualFree[i])
            out.lonelyManual.push_back(manual[i]);
    }
    for (std::size_t j = 0; j < automatic.size(); ++j) {
        if (automaticFree[j])
            out.lonelyAutomatic.push_back(automatic[j]);
    }
}

} // namespace

bool naturalLess(const std::string &a, const std::string &b)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            std::size_t si = i, sj = j; // the leading zeros count for nothing
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            if (const int c = a.compare(si, ei - si, b, sj, ej - sj))
                return c < 0;
            if (ei - i != ej - j)
                return ei - i < ej - j; // "01" after "1"
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

bool hasBase(const Sensor &s)
{
    return s.x0 && s.y0 && std::isfinite(*s.x0) && std::isfinite(*s.y0) && !(*s.x0 == 0 && *s.y0 == 0);
}

std::size_t nameDistance(const std::string &a, const std::string &b)
{
    std::vector<char32_t> s = codePoints(a), t = codePoints(b);
    for (char32_t &c : s)
        c = folded(c);
    for (char32_t &c : t)
        c = folded(c);
    std::vector<std::size_t> row(t.size() + 1);
    for (std::size_t j = 0; j <= t.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= s.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= t.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (s[i - 1] == t[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[t.size()];
}

namespace {

bool byElementAndName(const Sensor &a, const Sensor &b)
{
    return a.element != b.element ? naturalLess(a.element, b.element) : byName(a, b);
}

void sortLists(SensorMatching &out)
{
    std::stable_sort(out.matches.begin(), out.matches.end(),
                     [](const SensorMatching::Match &a, const SensorMatching::Match &b) { return byElementAndName(a.manual, b.manual); });
    std::stable_sort(out.unsure.begin(), out.unsure.end(), [](const SensorMatching::Unsure &a, const SensorMatching::Unsure &b) {
        return byElementAndName(a.manual, b.manual);
    });
    std::stable_sort(out.lonelyManual.begin(), out.lonelyManual.end(), byElementAndName);
    std::stable_sort(out.lonelyAutomatic.begin(), out.lonelyAutomatic.end(), byElementAndName);
}

} // namespace

SensorMatching matchSensors(const std::vector<Sensor> &catalogue)
{
    std::map<std::string, std::pair<std::vector<Sensor>, std::vector<Sensor>>> elements;
    for (const Sensor &s : catalogue)
        (s.automatic ? elements[s.element].second : elements[s.element].first).push_back(s);
    SensorMatching out;
    for (auto &[element, sensors] : elements)
        pairElement(std::move(sensors.first), std::move(sensors.second), out);
    sortLists(out);
    return out;
}

SensorMatching applyChoices(SensorMatching matching, const std::vector<Sensor> &catalogue, const std::vector<Choice> &choices)
{
    const auto find = [&catalogue](int id, bool automatic) -> const Sensor * {
        for (const Sensor &s : catalogue) {
            if (s.id == id && s.automatic == automatic)
                return &s;
        }
        return nullptr;
    };
    std::map<int, const Sensor *> chosen; // manual id -> automatic sensor, the later choice holding
    for (const Choice &c : choices) {
        const Sensor *automatic = find(c.automatic, true);
        if (find(c.manual, false) && automatic)
            chosen[c.manual] = automatic;
    }
    if (chosen.empty())
        return matching;
    const auto isChosen = [&chosen](const Sensor &manual) { return chosen.count(manual.id) != 0; };
    std::erase_if(matching.matches, [&](const SensorMatching::Match &p) { return isChosen(p.manual); });
    std::erase_if(matching.unsure, [&](const SensorMatching::Unsure &u) { return isChosen(u.manual); });
    std::erase_if(matching.lonelyManual, isChosen);
    for (const auto &[manual, automatic] : chosen)
        matching.matches.push_back({*find(manual, false), *automatic});
    // The automatic sensors in no pair and no candidate list: without a partner.
    std::set<int> taken;
    for (const SensorMatching::Match &p : matching.matches)
        taken.insert(p.automatic.id);
    for (const SensorMatching::Unsure &u : matching.unsure) {
        for (const Sensor &c : u.candidates)
            taken.insert(c.id);
    }
    matching.lonelyAutomatic.clear();
    for (const Sensor &s : catalogue) {
        if (s.automatic && !taken.count(s.id))
            matching.lonelyAutomatic.push_back(s);
    }
    sortLists(matching);
    return matching;
}

} // namespace analysis
