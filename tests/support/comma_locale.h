#pragma once
// Numbers under a locale whose decimal point is a comma, as a process on a German
// desktop has them once Qt has set the C locale from the environment.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace vnt::test {

namespace commalocale {

inline bool Takes(const char *name)
{
    if (!std::setlocale(LC_NUMERIC, name))
        return false;
    const bool comma = std::string(std::localeconv()->decimal_point) == ",";
    std::setlocale(LC_NUMERIC, "C");
    return comma;
}

// The folder a locale was made in, removed when the process ends.
struct Made {
    std::string dir;
    ~Made()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

} // namespace commalocale

// A locale with a decimal comma: one of the machine's own, else one made with
// localedef into a folder of this process's own (LOCPATH names it). Empty, with
// the reason in `why`, where neither can be had.
inline std::string CommaLocaleName(std::string &why)
{
    static commalocale::Made made;
    static std::string name, reason;
    static bool looked = false;
    if (!looked) {
        looked = true;
        for (const char *n : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (commalocale::Takes(n)) {
                name = n;
                break;
            }
        if (name.empty()) {
            std::string dir = (std::filesystem::temp_directory_path() / "vnt-locale.XXXXXX").string();
            if (!mkdtemp(dir.data())) {
                reason = "no folder for a locale of the test's own";
            } else {
                made.dir = dir;
                // ISO-8859-1 builds in a fraction of the time UTF-8 takes; only the numbers matter
                const std::string cmd = "localedef -i de_DE -f ISO-8859-1 '" + dir + "/vnt_comma' >/dev/null 2>&1";
                const int rc = std::system(cmd.c_str());
                setenv("LOCPATH", dir.c_str(), 1);
                if (commalocale::Takes("vnt_comma"))
                    name = "vnt_comma";
                else
                    reason = "the machine has no locale with a decimal comma, and localedef could not make one (exit " +
                             std::to_string(rc) + ")";
            }
        }
    }
    why = reason;
    return name;
}

// LC_NUMERIC set to a decimal comma locale for the object's life, then back.
class TCommaNumbers {
public:
    TCommaNumbers() : m_old(std::setlocale(LC_NUMERIC, nullptr))
    {
        m_name = CommaLocaleName(m_why);
        if (!m_name.empty())
            std::setlocale(LC_NUMERIC, m_name.c_str());
    }
    ~TCommaNumbers() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
    TCommaNumbers(const TCommaNumbers &) = delete;
    TCommaNumbers &operator=(const TCommaNumbers &) = delete;

    bool Active() const { return !m_name.empty(); }
    const std::string &Why() const { return m_why; }

private:
    std::string m_old, m_name, m_why;
};

} // namespace vnt::test
