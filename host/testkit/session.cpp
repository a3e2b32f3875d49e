// A session: the same host a run of quadsim builds (the kernel, the system objects, the loaded
// objects), with the test in charge of every delivery and every tick of the clock.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <variant>

#include "behavior/stance_postures.h"
#include "decode/capture_decoder.h"
#include "kernel/kernel.h"
#include "quadsim/loaded_objects.h"
#include "quadsim/settings.h"
#include "quadsim/testkit.h"
#include "quadsim/trace_writer.h"
#include "robot/degrees.h"
#include "sysobjects/system_objects.h"
#include "testkit_files.h"

namespace quadsim::testkit {

namespace fs = std::filesystem;

// The host sits behind a pointer, so moving a Session leaves it in place: the kernel keeps
// addresses of its streams and callbacks that capture this. Members are destroyed in reverse
// order, so the streams outlive the kernel that writes to them, and dir, declared first, is
// removed last.
struct Session::Host {
    Host(std::unique_ptr<TemporaryDirectory> dir, const host::sim::Settings& settings)
        : dir(std::move(dir)),
          settings(settings),
          objects(kernel, log, settings.framePeriodMs),
          loaded(kernel) {}

    // Brings the host up as a run does, up to the objects' loading; empty, or why not.
    std::string Boot() {
        // A refusal here returns while decoder is still empty. DecodeNewLines copes with that,
        // because nothing has been written to capture yet and its loop never runs.
        if (std::string refused =
                prepared.Prepare(settings, host::modules::ModuleRegistry::BuiltIn());
            !refused.empty()) {
            return refused;
        }
        // The streams are attached before the first object joins the kernel, so what is logged or
        // captured from then on lands in these strings.
        kernel.SetLog(&log);
        kernel.CaptureLog().SetStream(&capture);
        kernel.SetConsole(&console, &consoleOut);
        objects.AddToKernel({.sandbox = Sandbox()});
        for (const host::sim::ConnectionPair& pair : settings.extraConnections) {
            objects.ServiceManager().AddConnection(pair.subject, pair.observer);
        }
        // Settings hold degrees and joints hold micro-radians, so 90 becomes about 1570796. This
        // precedes Load, so the objects find the robot already in its initial pose.
        for (std::size_t j = 0; j < host::JointBank::kJointCount; ++j) {
            objects.Robot().Joints()[j].angle =
                host::MicroRadiansOf(settings.initialAnglesDegrees[j]);
        }
        // The failure is tied to the next object id, so this has to stay after the system objects
        // are added and before Load creates further objects.
        if (settings.failCall) {
            kernel.Faults().FailCall(kernel.NextObjectId(), settings.failCall->call,
                                     settings.failCall->n, settings.failCall->status);
        }
        kernel.SetRetirementHandler(
            [this](host::ObjectId object) { objects.ServiceManager().ObjectGone(object); });
        kernel.SetRequestWatcher([this](host::ObjectId from, host::ObjectId to, uint32_t selector,
                                        std::span<const uint8_t> bytes) {
            objects.ServiceManager().WatchRequest(from, to, selector, bytes);
        });
        // The decoder takes its entry names from prepared, which Prepare has filled by now.
        // Loading comes last, once the handlers and the decoder are in place.
        decoder.emplace(prepared.EntryNames());
        loaded.Load(prepared, settings.minimumHeapRequest);
        return {};
    }

    // Boot gives this path to the system objects and Finish reads the same one back, so both must
    // go through here. With no sandboxDir, an outDir of "run/out" gives "run/out/sandbox".
    fs::path Sandbox() const {
        return settings.sandboxDir.empty() ? fs::path(settings.outDir) / "sandbox"
                                           : fs::path(settings.sandboxDir);
    }

    // Decodes the capture's lines written since the last call, in order.
    void DecodeNewLines() {
        // Only lines that already end in a newline are taken. With "ab\ncd" the first call decodes
        // "ab" and moves decodedUpTo to 3; "cd" waits until its newline is written.
        const std::string text = capture.str();
        std::size_t end = 0;
        while ((end = text.find('\n', decodedUpTo)) != std::string::npos) {
            const std::string_view line(text.data() + decodedUpTo, end - decodedUpTo);
            const nlohmann::json json = decoder->DecodeLine(line);
            decoded.push_back(host::decode::TextOf(json));
            // A line without a numeric seq still goes into decoded, but Step cannot find it. If a
            // seq occurs twice, the later line replaces the earlier one in the index.
            if (const auto seq = json.find("seq"); seq != json.end() && seq->is_number()) {
                bySeq[seq->get<uint64_t>()] = decoded.size() - 1;
            }
            if (const auto time = json.find("t_ms"); time != json.end() && time->is_number()) {
                timeOf[decoded.size() - 1] = time->get<uint64_t>();
            }
            decodedUpTo = end + 1;
        }
    }

    std::unique_ptr<TemporaryDirectory> dir;  // where the settings put the output
    host::sim::Settings settings;
    std::ostringstream log, capture, consoleOut;
    std::istringstream console;
    host::sim::PreparedObjects prepared;
    // In the order a run builds them: the objects go before the kernel they live in.
    host::Kernel kernel;
    host::sysobjects::SystemObjects objects;
    host::sim::LoadedObjects loaded;
    std::optional<host::decode::CaptureDecoder> decoder;
    std::vector<std::string> decoded;
    std::map<uint64_t, std::size_t> bySeq;   // decoded line of each message, by its seq
    std::map<std::size_t, uint64_t> timeOf;  // when each message's line was written
    std::size_t decodedUpTo = 0;             // of the capture's text
    std::string refusal;
    // Set once the objects are unloaded, or at once when booting was refused; it keeps the
    // unloading from happening twice.
    bool finished = false;
};

Session Simulation::Boot() const {
    auto dir = std::make_unique<TemporaryDirectory>();
    std::vector<std::string> words = words_;
    words.insert(words.end(), {"--out", (dir->Path() / "out").string()});
    // These views point into words, which must stay unchanged while the settings are parsed.
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    const host::sim::ParsedSettings parsed = host::sim::ParseSettings(arguments);
    const auto* settings = std::get_if<host::sim::Settings>(&parsed);
    // A host is built even for refused settings, from default ones, so that Refusal and Finish
    // have something to read.
    auto host = std::make_unique<Session::Host>(std::move(dir),
                                                settings ? *settings : host::sim::Settings{});
    if (settings == nullptr) {
        const auto* bad = std::get_if<host::sim::SettingsError>(&parsed);
        host->refusal = bad != nullptr ? bad->message : "not the settings of a run";
    } else {
        host->refusal = host->Boot();
    }
    // A refused session counts as finished, so neither Finish nor the destructor tries to unload
    // its objects.
    host->finished = !host->refusal.empty();
    return Session(std::move(host));
}

Session::Session(std::unique_ptr<Host> host) : host_(std::move(host)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() {
    // host_ is null in a session that was moved from, which leaves the unloading to the session
    // that now holds the host.
    if (host_ && !host_->finished) {
        Finish();
    }
}

bool Session::Booted() const {
    return host_->refusal.empty();
}
const std::string& Session::Refusal() const {
    return host_->refusal;
}

bool Session::Init() {
    return host_->loaded.Lifecycle(host::LifecycleCode::Init, host_->log);
}
bool Session::Start() {
    const bool started = host_->loaded.Lifecycle(host::LifecycleCode::Start, host_->log);
    // The effector is told after the objects have handled Start, and even when one of them refused
    // it; the refusal is still what the caller gets.
    host_->objects.Effector().MotionStarted(stance::kVectorsPerMotion);
    return started;
}
bool Session::Stop() {
    return host_->loaded.Lifecycle(host::LifecycleCode::Stop, host_->log);
}
bool Session::Destroy() {
    return host_->loaded.Lifecycle(host::LifecycleCode::Destroy, host_->log);
}
void Session::MakeConnections() {
    host_->objects.ServiceManager().MakeConnections();
}

std::optional<Delivered> Session::Step() {
    // The number has to be read first, because delivering takes the message off the queue.
    const std::optional<uint64_t> seq = host_->kernel.NextDeliverySeq();
    if (!host_->kernel.DeliverNext()) {
        return std::nullopt;
    }
    host_->DecodeNewLines();
    Delivered delivered;
    // Without a seq the caller still gets a Delivered, with zeros and an empty line, which differs
    // from the nullopt that means nothing was pending.
    if (seq) {
        delivered.seq = *seq;
        if (const auto line = host_->bySeq.find(*seq); line != host_->bySeq.end()) {
            delivered.line = host_->decoded[line->second];
            delivered.timeMs = host_->timeOf[line->second];
        }
    }
    return delivered;
}

std::optional<uint64_t> Session::AdvanceClock() {
    if (!host_->kernel.FireNextTimer()) {
        return std::nullopt;
    }
    return host_->kernel.NowMs();
}

bool Session::Settle() {
    host::Kernel& kernel = host_->kernel;
    // The limit counts from the present virtual time, so each call gets a full one: at 200 ms with
    // a limit of 1000, this runs to 1200 at most.
    kernel.Run(kernel.NowMs() + host_->settings.timeLimitMs);
    return Idle();
}

bool Session::Idle() const {
    // Queued frames wait in the effector and not among the kernel's messages, so both have to be
    // checked.
    return !host_->kernel.HasPending() && host_->objects.Effector().QueuedFrames() == 0;
}

uint64_t Session::NowMs() const {
    return host_->kernel.NowMs();
}
bool Session::HasPending() const {
    return host_->kernel.HasPending();
}
std::size_t Session::FramesPlayed() const {
    return host_->objects.Effector().FramesPlayed();
}

std::vector<std::string> Session::Decoded() const {
    // This const method can still extend the decoded lines, since constness does not reach through
    // host_.
    host_->DecodeNewLines();
    return host_->decoded;
}

std::string Session::Log() const {
    return host_->log.str();
}

RunResult Session::Finish() {
    RunResult result;
    Host& host = *host_;
    if (!host.finished) {
        // Unloading comes before anything is read back, so its messages, log lines and crashes are
        // part of the result. A second call skips it and builds the result again.
        host.loaded.UnloadAll();
        host.objects.EndLogStreaks();
        host.finished = true;
    }
    result.exitStatus = host.refusal.empty() && host.loaded.Crashes().empty() ? 0 : 1;
    result.err = host.refusal;
    std::ostringstream trace;
    host::sim::WriteTrace(trace, host.objects.Effector().Played());
    result.trace = trace.str();
    result.capture = host.capture.str();
    result.decoded = Decoded();
    result.log = host.log.str();
    // The directory still exists here, because it goes with the host and not with the end of
    // Finish.
    result.sandbox = ReadDirectory(host.Sandbox());
    return result;
}

}  // namespace quadsim::testkit
