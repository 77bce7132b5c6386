#pragma once

#include "planner/event_finder_math.h"
#include "planner/event_search_stepper.h"

#include <optional>

// The next solar eclipse seen from the site (the topocentric Moon's disc overlapping the Sun's,
// whether or not the Sun is up) or the next lunar eclipse (the geocentric Moon touching the
// Earth's penumbra), with its first contact, peak and last contact, over at most 248 lunations
// from the start. A candidate syzygy must lie near a node of the Moon's orbit; the contacts come
// from 5-minute samples within 4 h of the syzygy (and between them where the discs come close
// without overlapping at a sample), each contact and the peak to the second. Each slice examines at most one candidate
// lunation.
class EclipseSearch final : public EventSearchStepper {
public:
    enum class Kind { solar, lunar };
    struct Contacts {
        DateTime firstContact, lastContact, peak; // site-local
        bool operator==(const Contacts&) const = default;
    };
    static constexpr int kLunations = 248;

    EclipseSearch(EventSearchSite site, Kind kind, DateTime start);

    bool step() override;
    // First contact minus 30 minutes, or the start.
    DateTime result() const override;
    const std::optional<Contacts>& contacts() const { return _contacts; }
    // Lunations looked at so far (all of them when nothing was found).
    int lunationsExamined() const { return _index; }

    // The Moon's mean argument of latitude of lunation k within 21° of a node.
    static bool syzygyNearNode(double k);
    struct Overlap {
        bool inContact = false;
        double separation = 0.0; // degrees, centre to centre (or the Moon from the shadow's axis)
        double margin = 0.0;     // degrees the discs (or the Moon and the penumbra) lie apart, < 0 in contact
    };
    static Overlap solarEclipseSeparation(const EventSearchSite& site, const DateTime& t);
    static std::optional<Contacts> solarEclipseContacts(const EventSearchSite& site, const DateTime& newMoon);
    static std::optional<Contacts> lunarEclipseContacts(const EventSearchSite& site, const DateTime& fullMoon);

private:
    EventSearchSite _site;
    Kind _kind;
    DateTime _start;
    double _k0 = 0.0;
    double _latitudeLimit = 0.0;
    int _index = 0;
    bool _done = false;
    std::optional<Contacts> _contacts;
};
