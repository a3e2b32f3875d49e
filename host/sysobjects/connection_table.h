// Which observer the service manager connects to which subject: by default every command vector
// subject to the effector's observer, plus pairs the simulator adds. A name containing
// ".DoNotConnect." is connected only by a pair of its own.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace host::sysobjects {

class ConnectionTable {
  public:
    static constexpr std::string_view kEffectorObserver =
        "VVirtualRobot.Effector.VCommandVectorData.O";
    static constexpr std::string_view kCommandVectorSubjectSuffix = ".VCommandVectorData.S";
    static constexpr std::string_view kDoNotConnect = ".DoNotConnect.";

    // False, and nothing added, unless the subject's name ends in ".S" and the observer's in ".O"
    // and both fit a 128-byte name field.
    bool Add(std::string_view subject, std::string_view observer);
    bool Connects(std::string_view subject, std::string_view observer) const;
    // The pairs added, (subject, observer) in name order.
    const std::set<std::pair<std::string, std::string>, std::less<>>& Pairs() const {
        return pairs_;
    }

    static bool IsSubject(std::string_view name) { return name.ends_with(".S"); }
    static bool IsObserver(std::string_view name) { return name.ends_with(".O"); }

  private:
    std::set<std::pair<std::string, std::string>, std::less<>> pairs_;
};

}  // namespace host::sysobjects
