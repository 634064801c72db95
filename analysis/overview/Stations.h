#pragma once

// Which automatic sensor reads the same plumb line as a manual one. Plain
// rules on the sensor catalogue: no Qt, no database. Names are UTF-8.

#include <optional>
#include <string>
#include <vector>

namespace analysis {

// One sensor of the catalogue.
struct Sensor {
    int id = 0;
    std::string name;
    std::string element; // the element's name: sensors of one element share it
    std::optional<double> x0, y0; // the base; missing when NULL
    bool automatic = false;
    // The element's id: sensors are matched within it. 0 when not known:
    // the element is then told by its name.
    int elementId = 0;
};

// A base is known when both coordinates are there and not both zero (a zero
// base is what a catalogue holds for "not entered").
bool hasBase(const Sensor &s);

// Names in the order people read them: runs of digits compared as numbers
// ("Секция 2" before "Секция 10"), everything else byte by byte (UTF-8).
bool naturalLess(const std::string &a, const std::string &b);

// Names are compared on their first kNamePrefix characters: a longer name
// tells nothing more about its partner, and a distance over whole names
// grows with the product of their lengths.
inline constexpr std::size_t kNamePrefix = 64;

// Edit distance between the first kNamePrefix characters of two names
// (UTF-8 decoded, Latin and Cyrillic letters compared without case).
std::size_t nameDistance(const std::string &a, const std::string &b);

// The catalogue told into matches: a manual and an automatic sensor read side
// by side (a "pair" in the window's texts; in the code a pair is always a
// manual reading with the automatic value at its date).
struct SensorMatching {
    struct Match {
        Sensor manual, automatic;
    };
    // A manual sensor whose partner the catalogue does not decide: several
    // automatic sensors equally near, or bases missing where they would decide.
    struct Unsure {
        Sensor manual;
        std::vector<Sensor> candidates;
    };
    std::vector<Match> matches;        // by element, then manual name
    std::vector<Unsure> unsure;        // `к проверке`
    std::vector<Sensor> lonelyManual;  // `без пары`, manual
    std::vector<Sensor> lonelyAutomatic; // `без пары`, automatic (none of them a candidate above)
};

// Pairs each manual sensor with an automatic sensor of the same element (by
// its id: elements of one name, or of none, stay apart).
// An element of one manual and one automatic sensor is a pair. Where an
// element holds more, the pairs are made nearest base first (the distance
// between (x0, y0) of the two), equal distances by the closest name; a choice
// that rests on a base that is not known, or that a tie leaves open, is made
// for no one: the manual sensor goes to `unsure` with the sensors it could be
// paired with, and they stay out of the other lists. What is left over has
// no partner. Near-linear in the catalogue: an element of k sensors costs
// about k² log k (elements hold a few).
SensorMatching matchSensors(const std::vector<Sensor> &catalogue);

// A partner the user gave a manual sensor, by ids.
struct Choice {
    int manual = 0, automatic = 0;
};

// `matching` (of `catalogue`) with the user's choices put in: each chosen
// manual sensor leaves wherever it stood (a pair, `к проверке`, `без пары`)
// and is paired with the automatic sensor chosen, of whatever element. The
// automatic sensors then in no pair and no candidate of a manual sensor
// still `к проверке` are `без пары`. A choice naming a sensor the catalogue
// lacks (or of the wrong kind) changes nothing; of two choices for one manual
// sensor the later holds. The lists keep matchSensors' order.
SensorMatching applyChoices(SensorMatching matching, const std::vector<Sensor> &catalogue, const std::vector<Choice> &choices);

} // namespace analysis
