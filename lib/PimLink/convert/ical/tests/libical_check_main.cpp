// libical reads each calendar file given: exit 1 when one does not parse into a VCALENDAR
// or when libical marks anything in it with an X-LIC-ERROR property.
//   pimlink_libical_check FILE...
#include <libical/ical.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int CountErrors(icalcomponent* component)
{
    int errors = 0;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        std::cerr << "  X-LIC-ERROR: " << icalproperty_get_xlicerror(p) << "\n";
        ++errors;
    }
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        errors += CountErrors(c);
    return errors;
}

} // namespace

int main(int argc, char** argv)
{
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        icalcomponent* calendar = icalparser_parse_string(text.str().c_str());
        if (!calendar || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) {
            std::cerr << argv[i] << ": not read as a VCALENDAR\n";
            ++failed;
        } else if (const int errors = CountErrors(calendar)) {
            std::cerr << argv[i] << ": " << errors << " X-LIC-ERROR properties\n";
            ++failed;
        }
        if (calendar)
            icalcomponent_free(calendar);
    }
    return failed ? 1 : 0;
}
