// What the DDS tests share: Cyclone kept on loopback, a domain of the test's own, readers with
// ROS 2's QoS, quadsim started as a separate process, and the files it wrote.
#pragma once

#include <dds/dds.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dds_test {

// Loopback only, never Cyclone's own choice of interface: no multicast, the peer named. The
// discovery tag, this test process's own, keeps apart the runs of other test processes (other
// checkouts' too) that happen to use the same domain: participants of another tag never match.
inline std::string LoopbackConfig() {
    return "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/>"
           "</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery>"
           "<ParticipantIndex>auto</ParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers>"
           "<Tag>quadsim-test-" +
           std::to_string(getpid()) + "</Tag></Discovery></Domain></CycloneDDS>";
}

// For this process and the programs it starts.
inline void UseLoopback() {
    setenv("CYCLONEDDS_URI", LoopbackConfig().c_str(), 1);
}

// A domain unlikely to be another test's at the same time: from the pid, and one of four slots
// so that the tests of one suite, run at once in processes of consecutive pids, never share one.
inline constexpr uint32_t kDomainSlots = 4;
inline uint32_t TestDomain(uint32_t slot) {
    return 1 + static_cast<uint32_t>(getpid()) % 58 * kDomainSlots + slot % kDomainSlots;
}

inline std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The cells of one trace row as numbers.
inline std::vector<int64_t> Cells(const std::string& row) {
    std::istringstream in(row);
    std::vector<int64_t> cells;
    for (std::string cell; std::getline(in, cell, ',');) {
        cells.push_back(std::stoll(cell));
    }
    return cells;
}

// Takes what a reader has, handing each sample to `use`.
template <typename Sample, typename Use>
void Take(dds_entity_t reader, Use use) {
    void* samples[64] = {nullptr};
    dds_sample_info_t infos[64];
    for (;;) {
        const dds_return_t n = dds_take(reader, samples, infos, 64, 64);
        if (n <= 0) {
            return;
        }
        for (dds_return_t i = 0; i < n; ++i) {
            if (infos[i].valid_data) {
                use(*static_cast<const Sample*>(samples[i]));
            }
        }
        dds_return_loan(reader, samples, n);
    }
}

// A reliable QoS of ROS 2's: the default is volatile keep-last 10. Plain CDR only, as ROS 2's DDS
// layer reads it, so a writer that offers only another representation does not match.
struct Qos {
    dds_qos_t* qos = dds_create_qos();
    explicit Qos(dds_history_kind_t history = DDS_HISTORY_KEEP_LAST, int32_t depth = 10,
                 dds_durability_kind_t durability = DDS_DURABILITY_VOLATILE) {
        const dds_data_representation_id_t plainCdr = DDS_DATA_REPRESENTATION_XCDR1;
        dds_qset_data_representation(qos, 1, &plainCdr);
        dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
        dds_qset_history(qos, history, depth);
        dds_qset_durability(qos, durability);
    }
    ~Qos() { dds_delete_qos(qos); }
    Qos(const Qos&) = delete;
    Qos& operator=(const Qos&) = delete;
};

inline constexpr int32_t kRosoutDepth = 1000;  // what rcl asks of /rosout

// One participant on a loopback domain, deleted with everything it made.
class Participant {
  public:
    explicit Participant(uint32_t domain) : domain_(domain) {
        UseLoopback();
        participant_ = dds_create_participant(domain, nullptr, nullptr);
    }
    ~Participant() {
        if (participant_ > 0) {
            dds_delete(participant_);
        }
    }
    Participant(const Participant&) = delete;
    Participant& operator=(const Participant&) = delete;

    bool Ok() const { return participant_ > 0; }
    uint32_t Domain() const { return domain_; }
    dds_entity_t Reader(const dds_topic_descriptor_t* type, const char* name, const Qos& qos) {
        // The topic's own QoS left alone: two readers of one topic may ask for different ones.
        const dds_entity_t topic = dds_create_topic(participant_, type, name, nullptr, nullptr);
        return dds_create_reader(participant_, topic, qos.qos, nullptr);
    }

  private:
    uint32_t domain_;
    dds_entity_t participant_ = 0;
};

// A program started with `arguments`, its standard output thrown away.
inline pid_t Spawn(const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Polls `step` every 20 ms until it says done or `limit` passes; false on the limit.
inline bool PollUntil(const std::function<bool()>& step,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (step()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits for the child to end, at most `limit`; its exit status (128 + the signal when one
// ended it), or -1 when it had to be killed.
inline int WaitExit(pid_t child, std::chrono::seconds limit = std::chrono::seconds(60)) {
    int status = 0;
    if (!PollUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, limit)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline uint64_t Nanoseconds(int32_t sec, uint32_t nanosec) {
    return uint64_t{static_cast<uint32_t>(sec)} * 1000000000 + nanosec;
}

// An output directory of the test's own.
inline std::filesystem::path OutDir(const std::string& name) {
    const std::filesystem::path out =
        std::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(out);
    return out;
}

}  // namespace dds_test
