/*
 * Pairs manual sensors with automatic ones inside each element of a catalogue, then lets explicit
 * choices override the result. matchSensors groups the catalogue and hands each element to
 * pairElement, which settles the simple cases and otherwise runs couplesByDistance, runsOf and
 * choose, in that order. Where distance and name both leave a tie, nothing is picked: the manual
 * sensors are listed as unsure with their candidates. applyChoices edits such a matching and works
 * out anew which automatic sensors have no partner.
 */
#include "Stations.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdint>
#include <set>
#include <tuple>

namespace analysis {

namespace {

// Two base distances this close (mm) are the same distance.
constexpr double kSameDistance = 1e-6;

// The code points of a UTF-8 text; a byte that starts no valid sequence
// stands for itself.
std::vector<char32_t> codePoints(const std::string &text, std::size_t most)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size() && out.size() < most;) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow. The bytes D0 90 have one extra: 0x10 shifted
        // by six bits, plus 0x10, gives 0x410, the letter А.
        const std::size_t extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The whole sequence must lie inside the text before its later bytes are read. ASCII has
        // no extra bytes, so it also counts as not valid here and is pushed as the byte itself.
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
    // Ё and ё lie outside the contiguous range А to Я and its lower case, so they need their own
    // test. Both become е, which makes the two spellings equal.
    if (c == U'Ё' || c == U'ё')
        return U'е';
    return c;
}


// The id decides between equal names, so namesakes still have a fixed order.
bool byName(const Sensor &a, const Sensor &b)
{
    return a.name != b.name ? naturalLess(a.name, b.name) : a.id < b.id;
}

// A manual and an automatic sensor of one element: their bases' distance,
// their names' distance (counted only where distances tie), their indices.
struct Couple {
    double distance;
    std::size_t names;
    std::uint32_t m, a;
};

// Every couple, nearest base first.
std::vector<Couple> couplesByDistance(const std::vector<Sensor> &manual, const std::vector<Sensor> &automatic)
{
    // Every sensor must have a base, since the coordinates are dereferenced unchecked; pairElement
    // sees to that with hasBase.
    std::vector<Couple> couples;
    couples.reserve(manual.size() * automatic.size());
    for (std::size_t i = 0; i < manual.size(); ++i) {
        for (std::size_t j = 0; j < automatic.size(); ++j)
            couples.push_back({std::hypot(*manual[i].x0 - *automatic[j].x0, *manual[i].y0 - *automatic[j].y0), 0,
                               static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
    }
    // Distances are compared exactly here. A tolerance inside the comparison would not be a
    // consistent order for std::sort, so near ties are left to runsOf.
    std::sort(couples.begin(), couples.end(), [](const Couple &x, const Couple &y) {
        return x.distance != y.distance ? x.distance < y.distance : std::tie(x.m, x.a) < std::tie(y.m, y.a);
    });
    return couples;
}

// Couples as near (within kSameDistance of the first of their run) put in
// order of the closer name, their names compared only there; the runs [from,
// to) of one distance and name.
std::vector<std::pair<std::size_t, std::size_t>> runsOf(std::vector<Couple> &couples, const std::vector<Sensor> &manual,
                                                        const std::vector<Sensor> &automatic)
{
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t k = 0; k < couples.size();) {
        // Distance is measured from the first couple of the run, not from the previous one, so a
        // chain of tiny differences cannot stretch it. Of 0, 0.8e-6 and 1.6e-6 mm the first two
        // form a run and the third starts the next.
        std::size_t end = k + 1;
        while (end < couples.size() && couples[end].distance - couples[k].distance <= kSameDistance)
            ++end;
        // A couple with no rival at its distance keeps 0 for names and becomes a run of its own.
        if (end - k > 1) {
            for (std::size_t c = k; c < end; ++c)
                couples[c].names = nameDistance(manual[couples[c].m].name, automatic[couples[c].a].name);
            std::stable_sort(couples.begin() + static_cast<std::ptrdiff_t>(k), couples.begin() + static_cast<std::ptrdiff_t>(end),
                             [](const Couple &x, const Couple &y) { return x.names < y.names; });
        }
        // Cuts the tied couples wherever the name distance changes: name distances 0, 1, 1
        // starting at index 4 give the runs [4, 5) and [5, 7).
        for (std::size_t c = k; c < end;) {
            std::size_t e = c + 1;
            while (e < end && couples[e].names == couples[c].names)
                ++e;
            runs.emplace_back(c, e);
            c = e;
        }
        k = end;
    }
    return runs;
}

// Nearest first: the free couples of a run, linked through the sensors they
// share, are one choice each; a choice of one manual and one automatic sensor
// is a pair, a larger one is made for no one. The sensors left free are lonely.
void choose(const std::vector<Couple> &couples, const std::vector<std::pair<std::size_t, std::size_t>> &runs,
            const std::vector<Sensor> &manual, const std::vector<Sensor> &automatic, SensorMatching &out)
{
    std::vector<bool> manualFree(manual.size(), true), automaticFree(automatic.size(), true);
    // A union-find forest over both kinds: manual sensors take the first places, and automatic
    // ones follow, shifted by `manual.size()`.
    std::vector<std::size_t> parent(manual.size() + automatic.size());
    // Follows parents to the group's representative and shortens the path on the way.
    const auto root = [&parent](std::size_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    // Runs come nearest first, and a sensor used by one run is no longer free for the later ones.
    for (const auto &[from, to] : runs) {
        std::vector<const Couple *> free;
        for (std::size_t c = from; c < to; ++c) {
            if (manualFree[couples[c].m] && automaticFree[couples[c].a])
                free.push_back(&couples[c]);
        }
        if (free.empty())
            continue;
        // Only sensors of this run's free couples are reset; other entries may be stale but are
        // not read. All resets must precede the first join, or a later reset would undo a link
        // already made.
        for (const Couple *c : free) {
            parent[c->m] = c->m;
            parent[manual.size() + c->a] = manual.size() + c->a;
        }
        for (const Couple *c : free)
            parent[root(c->m)] = root(manual.size() + c->a);
        std::map<std::size_t, std::pair<std::set<std::uint32_t>, std::set<std::uint32_t>>> groups;
        for (const Couple *c : free) {
            auto &g = groups[root(c->m)];
            g.first.insert(c->m);
            g.second.insert(c->a);
        }
        // If M1 ties with A1, and M2 with both A1 and A2, all four are one group through the
        // shared sensors. M1 and M2 are then both unsure, each with A1 and A2 as candidates.
        for (const auto &[key, g] : groups) {
            if (g.first.size() == 1 && g.second.size() == 1) {
                out.matches.push_back({manual[*g.first.begin()], automatic[*g.second.begin()]});
            } else {
                std::vector<Sensor> candidates;
                for (std::uint32_t j : g.second)
                    candidates.push_back(automatic[j]);
                for (std::uint32_t i : g.first)
                    out.unsure.push_back({manual[i], candidates});
            }
            // Members of an unsure group are used up too, so no later run pairs them with
            // something farther away.
            for (std::uint32_t i : g.first)
                manualFree[i] = false;
            for (std::uint32_t j : g.second)
                automaticFree[j] = false;
        }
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

// One element's sensors told into the lists.
void pairElement(std::vector<Sensor> manual, std::vector<Sensor> automatic, SensorMatching &out)
{
    // Sorting first makes the indices follow the names, so candidate lists come out in name order.
    std::sort(manual.begin(), manual.end(), byName);
    std::sort(automatic.begin(), automatic.end(), byName);
    if (manual.empty() || automatic.empty()) {
        out.lonelyManual.insert(out.lonelyManual.end(), manual.begin(), manual.end());
        out.lonelyAutomatic.insert(out.lonelyAutomatic.end(), automatic.begin(), automatic.end());
        return;
    }
    // One sensor of each kind needs no choice: they match whatever their distance, even without
    // bases.
    if (manual.size() == 1 && automatic.size() == 1) {
        out.matches.push_back({manual.front(), automatic.front()});
        return;
    }
    const auto unknown = [](const Sensor &s) { return !hasBase(s); };
    // One missing base is enough to leave the whole element undecided, because that sensor might
    // be the nearest. The automatic sensors then appear as candidates, not as lonely ones.
    if (std::any_of(manual.begin(), manual.end(), unknown) || std::any_of(automatic.begin(), automatic.end(), unknown)) {
        // The bases would decide and cannot: nothing is chosen.
        for (const Sensor &m : manual)
            out.unsure.push_back({m, automatic});
        return;
    }
    std::vector<Couple> couples = couplesByDistance(manual, automatic);
    // The runs are index ranges into `couples` as runsOf has reordered it, so the vector must stay
    // unchanged until choose is done.
    const std::vector<std::pair<std::size_t, std::size_t>> runs = runsOf(couples, manual, automatic);
    choose(couples, runs, manual, automatic, out);
}

} // namespace

// Compares digit runs as numbers and the rest byte by byte, so `P2` comes before `P10`. The digits
// are never converted, so a long number cannot overflow.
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
            // Stops before the last digit, so `00` still counts as one digit 0.
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            // Without leading zeros the longer run is the larger number; equal lengths compare as
            // text.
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
        // Compared as unsigned, so bytes of non-ASCII letters sort after ASCII whether or not char
        // is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // One text has run out, and the one with less left goes first. Equal texts give false, as a
    // sort's comparison must.
    return a.size() - i < b.size() - j;
}

// Both coordinates at 0 count as no base, while a single 0 is accepted. Refusing NaN and infinity
// also keeps the distances sortable.
bool hasBase(const Sensor &s)
{
    return s.x0 && s.y0 && std::isfinite(*s.x0) && std::isfinite(*s.y0) && !(*s.x0 == 0 && *s.y0 == 0);
}

// The edit distance (insert, delete, replace) of the names' first kNamePrefix characters, ignoring
// case, kept in a single row of the table.
std::size_t nameDistance(const std::string &a, const std::string &b)
{
    std::vector<char32_t> s = codePoints(a, kNamePrefix), t = codePoints(b, kNamePrefix);
    for (char32_t &c : s)
        c = folded(c);
    for (char32_t &c : t)
        c = folded(c);
    std::vector<std::size_t> row(t.size() + 1);
    for (std::size_t j = 0; j <= t.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= s.size(); ++i) {
        // `diagonal` holds the previous row's value one place to the left, which the row itself
        // has already overwritten. For `п1` against `п2` the row goes from 0 1 2 to 1 0 1 and then
        // 2 1 1, a distance of 1.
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
    // By the element's id; by its name only where the id is not known.
    std::map<std::pair<int, std::string>, std::pair<std::vector<Sensor>, std::vector<Sensor>>> elements;
    for (const Sensor &s : catalogue) {
        // With a known id the name is left out of the key, so different spellings of one element
        // still fall together. With id 0 the name alone separates the elements.
        auto &element = elements[{s.elementId, s.elementId != 0 ? std::string() : s.element}];
        (s.automatic ? element.second : element.first).push_back(s);
    }
    SensorMatching out;
    for (auto &[element, sensors] : elements)
        pairElement(std::move(sensors.first), std::move(sensors.second), out);
    sortLists(out);
    return out;
}

SensorMatching applyChoices(SensorMatching matching, const std::vector<Sensor> &catalogue, const std::vector<Choice> &choices)
{
    // The kind is part of the key, so a manual and an automatic sensor with the same id stay
    // apart.
    std::map<std::pair<int, bool>, const Sensor *> byId;
    for (const Sensor &s : catalogue)
        byId.emplace(std::pair{s.id, s.automatic}, &s);
    const auto find = [&byId](int id, bool automatic) -> const Sensor * {
        const auto at = byId.find({id, automatic});
        return at == byId.end() ? nullptr : at->second;
    };
    std::map<int, const Sensor *> chosen; // manual id -> automatic sensor, the later choice holding
    for (const Choice &c : choices) {
        const Sensor *automatic = find(c.automatic, true);
        // A choice naming a sensor that the catalogue lacks is dropped, so every manual id in
        // `chosen` can be looked up again below.
        if (find(c.manual, false) && automatic)
            chosen[c.manual] = automatic;
    }
    if (chosen.empty())
        return matching;
    const auto isChosen = [&chosen](const Sensor &manual) { return chosen.count(manual.id) != 0; };
    // A chosen manual sensor leaves all three lists before its new match is added, so it cannot
    // appear twice.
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
    // Rebuilt from the catalogue because a choice can free one automatic sensor and use another.
    // If M1 was matched with A1 and the choice is A2, A1 becomes lonely unless it is used
    // elsewhere, and A2 is not listed.
    matching.lonelyAutomatic.clear();
    for (const Sensor &s : catalogue) {
        if (s.automatic && !taken.count(s.id))
            matching.lonelyAutomatic.push_back(s);
    }
    // The new matches were appended at the end, so the lists are put back in element and name
    // order.
    sortLists(matching);
    return matching;
}

} // namespace analysis
