#include "simulator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "behavior/stance_postures.h"
#include "block_buffer.h"
#include "body_csv.h"
#include "bridge/trajectory_bridge.h"
#include "dds/dds_publisher.h"
#include "decode/capture_decoder.h"
#include "decode/decode_command.h"
#include "interrupt.h"
#include "joint_plot.h"
#include "kernel/kernel.h"
#include "line_flushing_buffer.h"
#include "loaded_objects.h"
#include "new_object.h"
#include "physics/body.h"
#include "robot/degrees.h"
#include "robot_model/robot_model.h"
#include "ros2_recording.h"
#include "run_recording.h"
#include "sysobjects/system_objects.h"
#include "trace_writer.h"
#include "viewer_page.h"

namespace host::sim {
namespace {

static_assert(decode::kLargestMessage == kMaxMessageSize, "decode's line cap follows the kernel");

constexpr uint32_t kVectorsPerMotion = stance::kVectorsPerMotion;
constexpr uint64_t kNsPerMs = 1000000;
// How long --dds-wait-readers waits: long enough for discovery on a network, short enough that a
// reader that never comes does not hang the run.
constexpr std::chrono::milliseconds kDdsReaderWait{10000};

// Output files are written in blocks of this size.
constexpr std::size_t kFileBufferBytes = 1 << 16;

// A file is written under this name beside its own and renamed onto it only when complete, so a
// file under its own name is always whole.
std::filesystem::path PartOf(const std::filesystem::path& path) {
    return path.string() + ".part";
}

// Opens `path` as a new file. A file left by an earlier run is unlinked rather than truncated:
// truncating one makes the file system free its blocks at once and write the new content out
// when it is closed, which costs more than the whole run's formatting.
void OpenNew(std::ofstream& file, const std::filesystem::path& path) {
    ::unlink(path.c_str());  // nothing there, or not a file: the open below says so
    file.open(path, std::ios::binary | std::ios::trunc);
}

struct OutputFiles {
    std::filesystem::path dir;
    std::vector<char> captureBuffer = std::vector<char>(kFileBufferBytes);  // outlives `capture`
    std::ofstream capture;
    // In real time the kernel writes the capture through this, a line at a time.
    std::optional<LineFlushingBuffer> captureLines;
    std::optional<std::ostream> captureByLine;
    std::ofstream logFile;
    // The log as the host writes it: into the file, its lines also kept for the recording.
    std::optional<LogLineRecorder> logLines;
    std::optional<std::ostream> log;
    std::set<std::string> written;       // paths renamed into place
    std::vector<std::string> unwritten;  // "path (why)" of every file that could not be
    bool streamsFinished = false;

    ~OutputFiles() { FinishStreams(nullptr); }

    std::filesystem::path Path(const char* name) const { return dir / name; }

    // Puts the part of `path` in its place when `why` is empty, else removes it: no file of that
    // name is left at all. False, said on `err`, when it could not be written.
    bool Finish(const std::filesystem::path& path, std::string why, std::ostream* err) {
        if (why.empty() && ::rename(PartOf(path).c_str(), path.c_str()) == 0) {
            written.insert(path.string());
            return true;
        }
        ::unlink(PartOf(path).c_str());
        return Lost(path, why.empty() ? std::strerror(errno) : why, err);
    }
    // `path` could not be written: whatever of it there is goes.
    bool Lost(const std::filesystem::path& path, const std::string& why, std::ostream* err) {
        ::unlink(path.c_str());
        unwritten.push_back(path.string() + " (" + why + ")");
        if (err != nullptr) {
            *err << "quadsim: cannot write " << path.string() << ": " << why << '\n';
        }
        return false;
    }

    // The capture and the log are written under their own names as the run goes (so that they
    // can be followed), closed here once, and removed if a write of them failed.
    void FinishStreams(std::ostream* err) {
        if (streamsFinished) {
            return;
        }
        streamsFinished = true;
        if (log) {
            log->flush();
        }
        // Written a line at a time in real time, past the file stream's own state.
        if (captureByLine && !captureByLine->flush()) {
            capture.setstate(std::ios::badbit);
        }
        FinishStream(capture, "capture.jsonl", err);
        FinishStream(logFile, "log.txt", err);
    }

    void FinishStream(std::ofstream& stream, const char* name, std::ostream* err) {
        // A stream that failed earlier in the run no longer knows why.
        std::string why = stream.good() ? "" : "a write failed during the run";
        if (why.empty() && !stream.flush()) {
            why = std::strerror(errno);
        }
        stream.close();
        if (why.empty() && stream.fail()) {
            why = std::strerror(errno);
        }
        if (why.empty()) {
            written.insert(Path(name).string());
        } else {
            Lost(Path(name), why, err);
        }
    }
};

// Everything on the host side of the seam: the kernel and the system objects.
class RobotHost {
  public:
    RobotHost(const Settings& settings, std::ostream& log)
        : objects_(kernel_, log, settings.framePeriodMs) {}

    host::Kernel& Kernel() { return kernel_; }
    sysobjects::ServiceManager& ServiceManager() { return objects_.ServiceManager(); }
    sysobjects::VirtualRobot& Robot() { return objects_.Robot(); }
    effector::EffectorService& Effector() { return objects_.Effector(); }
    void EndLogStreaks() const { objects_.EndLogStreaks(); }

    void Start(const Settings& settings) {
        objects_.AddToKernel({.sandbox = settings.sandboxDir.empty()
                                             ? std::filesystem::path(settings.outDir) / "sandbox"
                                             : std::filesystem::path(settings.sandboxDir)});
        for (const ConnectionPair& pair : settings.extraConnections) {
            ServiceManager().AddConnection(pair.subject, pair.observer);
        }
        for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
            Robot().Joints()[j].angle = MicroRadiansOf(settings.initialAnglesDegrees[j]);
        }
    }

  private:
    host::Kernel kernel_;
    sysobjects::SystemObjects objects_;
};

// One line, rewritten in place, while the motion plays at the wall clock's pace.
class ProgressLine {
  public:
    explicit ProgressLine(std::ostream& out) : out_(out) {}
    void CycleStarts(uint32_t firstVector) {
        firstVector_ = firstVector;
        shownVector_ = 0;
    }
    // Redrawn a few times a second, not for every frame; a motion's first and last vector are
    // always shown.
    void Show(const effector::PlayedFrame& frame) {
        const uint32_t vector = frame.vector - firstVector_ + 1;
        const auto now = std::chrono::steady_clock::now();
        if (vector == shownVector_ ||
            (vector != 1 && vector != kVectorsPerMotion && now - shownAt_ < kRedrawPeriod)) {
            return;
        }
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        char line[80];
        std::snprintf(line, sizeof line, "\rvector %u of %u, %.1f s elapsed ", vector,
                      kVectorsPerMotion, elapsed);
        out_ << line << std::flush;
        shown_ = true;
        shownVector_ = vector;
        shownAt_ = now;
    }
    ~ProgressLine() {
        if (shown_) {
            out_ << '\n';
        }
    }

  private:
    std::ostream& out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    uint32_t firstVector_ = 0;
    bool shown_ = false;
    static constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);
    uint32_t shownVector_ = 0;
    std::chrono::steady_clock::time_point shownAt_;
};

class Simulation {
  public:
    Simulation(const Settings& settings, OutputFiles& files, const Console& console,
               dds::DdsPublisher* dds, physics::Body* body)
        : settings_(settings),
          host_(settings, *files.log),
          out_(console.out),
          interrupted_(console.interrupted),
          dds_(dds),
          body_(body),
          objects_(host_.Kernel()),
          played_("the played frames", files.dir),
          playedAngles_("the joints' played angles", files.dir),
          bodyRows_("the body's rows", files.dir) {
        host::Kernel& kernel = host_.Kernel();
        kernel.SetLog(&*files.log);
        files.logLines->SetClock([&kernel] { return kernel.NowMs(); });
        if (settings.realTime) {
            files.captureLines.emplace(files.capture.rdbuf());
            files.captureByLine.emplace(&*files.captureLines);
            kernel.CaptureLog().SetStream(&*files.captureByLine);
        } else {
            kernel.CaptureLog().SetStream(&files.capture);
        }
        kernel.SetConsole(&console.in, &console.out);
        kernel.SetRealTime(settings.realTime);
        host_.Effector().PlayInto(body);
        if (body != nullptr) {
            body->RecordInto([this](const physics::BodyRow& row) { bodyRows_.Append(row); });
        }
        host_.Effector().RecordInto(
            [this](const effector::PlayedFrame& frame) { played_.Append(frame); });
        kernel.SetStopRequest(interrupted_);
    }

    // False when the objects could not be brought up; `error` then says why when it is not in
    // the log.
    bool Run(PreparedObjects& prepared, bool* timeLimitReached, std::string* error) {
        host_.Start(settings_);
        host::Kernel& kernel = host_.Kernel();
        if (settings_.failCall) {
            kernel.Faults().FailCall(kernel.NextObjectId(), settings_.failCall->call,
                                     settings_.failCall->n, settings_.failCall->status);
        }
        if (settings_.countCalls) {
            kernel.Faults().CountByName(kernel.NextObjectId());
        }
        // The service manager takes a dead object's connections down as at its clean-up.
        kernel.SetRetirementHandler(
            [this](ObjectId object) { host_.ServiceManager().ObjectGone(object); });
        kernel.SetRequestWatcher(
            [this](ObjectId from, ObjectId to, uint32_t selector, std::span<const uint8_t> bytes) {
                host_.ServiceManager().WatchRequest(from, to, selector, bytes);
            });
        kernel.SetQueueFullWatcher(
            [this](ObjectId from, ObjectId to, uint32_t selector, std::span<const uint8_t> bytes) {
                host_.ServiceManager().WatchQueueFull(from, to, selector, bytes);
            });
        objects_.Load(prepared, settings_.minimumHeapRequest);
        if (dds_ != nullptr) {
            *error = AddBridge();
        }
        if (!error->empty() || !Lifecycle(LifecycleCode::Init)) {
            return false;
        }
        // Set up only past the last early return: the effector must not keep a callback into
        // this frame once it is gone.
        std::optional<ProgressLine> progress;
        if (settings_.realTime && !NoObjects()) {
            progress.emplace(out_);
        }
        host_.Effector().OnFramePlayed([this, &progress](const effector::PlayedFrame& frame) {
            RecordPlayed(frame);
            if (progress) {
                progress->Show(frame);
            }
            if (dds_ != nullptr) {
                Publish(frame);
                TakeTrajectories();
            }
        });
        Settle();
        if (!settings_.connectAfterStart && !Interrupted()) {
            Connect();
        }
        if (NoObjects() && !Interrupted()) {
            bridge_->Start();
            Settle();         // until an interrupt or the time limit
            bridge_->Stop();  // what waits is dropped; what was sent plays out
        }
        for (uint32_t cycle = 0; cycle < settings_.starts && !Interrupted() && !NoObjects();
             ++cycle) {
            if (progress) {
                progress->CycleStarts(host_.Effector().VectorsReceived());
            }
            Lifecycle(LifecycleCode::Start);
            host_.Effector().MotionStarted(kVectorsPerMotion);
            if (settings_.connectAfterStart && cycle == 0) {
                Connect();
            }
            const bool settled = Settle();
            if (Interrupted()) {
                EndEarly();
            } else {
                *timeLimitReached = !settled || *timeLimitReached;
            }
            Lifecycle(LifecycleCode::Stop);
            Settle();
        }
        EndEarly();  // an interrupt may have come at any step
        Lifecycle(LifecycleCode::Destroy);
        Settle();
        host_.Effector().OnFramePlayed(nullptr);
        objects_.UnloadAll();
        host_.EndLogStreaks();
        return true;
    }

    // The run was interrupted: it stopped early, and its summary says so.
    bool WasInterrupted() const { return endedEarly_; }
    // Services that a --connect pair names and no object had registered when it was due.
    const std::vector<std::string>& Unregistered() const { return unregistered_; }

    RobotHost& Host() { return host_; }
    // Command vectors the bridge sent, made from trajectories received.
    uint32_t BridgeVectors() const { return bridge_ ? bridge_->VectorsSent() : 0; }
    bool NoObjects() const { return settings_.objects.empty(); }
    // The first loaded object (the one --fail-call and --count-calls are about).
    ObjectId Object() const { return objects_.First(); }
    std::vector<std::string> Crashes() const { return objects_.Crashes(); }
    // The recorded frames, where every joint stood after each of them, and the body's rows.
    PlayedFrames Played() const { return played_; }
    Records<JointAngles> PlayedAngles() const { return playedAngles_; }
    Records<physics::BodyRow> BodyRows() const { return bodyRows_; }
    // Why some of them were lost, empty while none were: a block that cannot be read back is
    // lost only as a file is made from them, so this is asked once each file is made.
    std::string Lost() const {
        for (const std::string* error :
             {&played_.Error(), &playedAngles_.Error(), &bodyRows_.Error()}) {
            if (!error->empty()) {
                return *error;
            }
        }
        return {};
    }

  private:
    // A frame as it played: the commands to the ideal servo, or the body at the frame's end.
    void Publish(const effector::PlayedFrame& frame) {
        if (body_ == nullptr) {
            const uint64_t ns = frame.timeMs * kNsPerMs;
            PublishClock(ns);
            dds_->JointState(ns, RadiansOf(frame));
            dds_->Transforms(ns, RadiansOf(frame));
            return;
        }
        const std::size_t rows = bodyRows_.Size();
        // The last row is always in memory.
        if (rows == 0 || bodyRows_.At(rows - 1).frame != frame.frame) {
            return;  // past the rows the body records
        }
        const physics::BodyRow row = bodyRows_.At(rows - 1);
        const uint64_t ns = row.timeMs * kNsPerMs;
        const dds::DdsPublisher::Measured measured{row.velocities, row.torques};
        const robot_model::LinkTransform base = BaseOf(row);
        PublishClock(ns);
        dds_->JointState(ns, RadiansOf(row), &measured);
        dds_->Transforms(ns, RadiansOf(row), &base);
    }

    // The bridge object that turns trajectories received over DDS into command vectors. With no
    // loaded object nothing switches the servos on, so the host does, for the bridge.
    std::string AddBridge() {
        bridge_.emplace(host_.Kernel(), host_.Robot().Joints(), settings_.framePeriodMs,
                        bridge::TrajectoryBridge::Hooks{
                            .effectorIdle = [this] { return host_.Effector().QueuedFrames() == 0; },
                            .tick =
                                [this] {
                                    PublishClock(host_.Kernel().NowMs() * kNsPerMs);
                                    TakeTrajectories();
                                },
                            .keepRunning = [this] { return NoObjects(); }});
        if (bridge_->AddToKernel() == kNoObject) {
            return "the bridge object's command vector buffers could not be made";
        }
        if (host_.ServiceManager().Register(bridge::TrajectoryBridge::kServiceName,
                                            bridge_->ControlEntry()) != 0) {
            return "the bridge object's subject could not be registered";
        }
        if (NoObjects()) {
            for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
                host_.Robot().Joints()[j].servoOn = true;
            }
            host_.Effector().RepeatReadyReports(false);
        }
        return {};
    }

    void TakeTrajectories() {
        dds_->TakeTrajectories([this](const bridge::JointTrajectory& t) { bridge_->Offer(t); });
    }

    // Once per virtual time: a frame and the bridge's tick can fall on the same one.
    void PublishClock(uint64_t ns) {
        if (!clockPublished_ || ns > *clockPublished_) {
            dds_->Clock(ns);
            clockPublished_ = ns;
        }
    }

    // Where the joints stood after each recorded frame, for the page: kept only from the first
    // frame where one stood elsewhere than commanded, the frames before it standing as their
    // commands, so that a run whose joints follow their commands keeps nothing.
    void RecordPlayed(const effector::PlayedFrame& frame) {
        if (settings_.skipViewer || frame.frame >= played_.Size()) {
            return;
        }
        JointAngles angles;
        for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
            angles[j] = host_.Robot().Joints()[j].angle;
        }
        if (playedAngles_.Size() == 0 && angles == frame.angles) {
            return;
        }
        for (std::size_t i = playedAngles_.Size(); i < frame.frame; ++i) {
            playedAngles_.Append(played_.At(i).angles);
        }
        playedAngles_.Append(angles);
    }

    bool Lifecycle(LifecycleCode code) { return objects_.Lifecycle(code, *host_.Kernel().Log()); }

    bool Interrupted() const {
        return interrupted_ != nullptr && interrupted_->load(std::memory_order_relaxed);
    }
    // When interrupted, the run goes on only to its end: what is queued is not played, and the
    // kernel runs the stop and destroy events through despite the request to stop.
    void EndEarly() {
        if (!Interrupted() || endedEarly_) {
            return;
        }
        endedEarly_ = true;
        *host_.Kernel().Log() << "quadsim: interrupted at " << host_.Kernel().NowMs()
                              << " ms; stopping the run\n";
        host_.Effector().DropQueue();
        if (bridge_) {
            bridge_->Stop();
        }
        host_.Kernel().SetStopRequest(nullptr);
    }

    void Connect() {
        host_.ServiceManager().MakeConnections();
        Settle();
        if (!host_.ServiceManager().AllConnectionsAnswered()) {
            *host_.Kernel().Log() << "quadsim: a connect request was never answered\n";
        }
        unregistered_ = host_.ServiceManager().ReportUnregistered();
    }

    // Runs until nothing is pending and no frame is left to play, or the time limit of one
    // cycle; true when it settled.
    bool Settle() {
        host::Kernel& kernel = host_.Kernel();
        kernel.Run(kernel.NowMs() + settings_.timeLimitMs);
        return !kernel.HasPending() && host_.Effector().QueuedFrames() == 0;
    }

    const Settings& settings_;
    RobotHost host_;
    std::ostream& out_;
    const std::atomic<bool>* interrupted_;
    bool endedEarly_ = false;
    std::vector<std::string> unregistered_;
    dds::DdsPublisher* dds_;
    physics::Body* body_;
    LoadedObjects objects_;
    std::optional<bridge::TrajectoryBridge> bridge_;  // with --dds
    std::optional<uint64_t> clockPublished_;
    RecordSpool<effector::PlayedFrame> played_;
    RecordSpool<JointAngles> playedAngles_;
    RecordSpool<physics::BodyRow> bodyRows_;
};

// The DDS publisher of a --dds run, with the robot description out and the readers waited for.
std::unique_ptr<dds::DdsPublisher> OpenDds(const Settings& settings, LogLineRecorder& logLines,
                                           std::ostream& log, std::ostream& err) {
    std::string problem;
    std::unique_ptr<dds::DdsPublisher> dds = dds::DdsPublisher::Open(settings.ddsDomain, &problem);
    if (!dds) {
        err << "quadsim: " << problem << '\n';
        return nullptr;
    }
    dds->RobotDescription(robot_model::Urdf());
    dds->StaticTransforms();
    if (settings.ddsWaitReaders > 0) {
        const uint32_t matched = dds->WaitForReaders(settings.ddsWaitReaders, kDdsReaderWait);
        if (matched < settings.ddsWaitReaders) {
            log << "quadsim: " << matched << " of " << settings.ddsWaitReaders
                << " DDS readers matched within 10 s; the motion starts anyway\n";
        }
    }
    logLines.SetLineSink([publisher = dds.get()](const LogLine& line) {
        const auto [name, text] = SplitLogLine(line.text);
        publisher->Log(line.timeMs * kNsPerMs, name, text);
    });
    return dds;
}

// The body of a --physics run, posed at the initial angles the joints start from.
std::unique_ptr<physics::Body> OpenBody(const Settings& settings, std::ostream& log,
                                        std::ostream& err) {
    physics::BodyOptions options;
    options.stepMicroseconds = settings.physicsStepUs;
    options.framePeriodMs = settings.framePeriodMs;
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        options.initialAngles[j] = MicroRadiansOf(settings.initialAnglesDegrees[j]);
    }
    options.log = &log;
    std::string problem;
    std::unique_ptr<physics::Body> body = physics::Body::Open(options, &problem);
    if (!body) {
        err << "quadsim: " << problem << '\n';
    }
    return body;
}

// A file made under its part name as it is written, and put in place whole or not at all.
class PartFile {
  public:
    PartFile(OutputFiles& files, const char* name) : files_(files), path_(files.Path(name)) {
        ::unlink(path_.c_str());  // as OpenNew: never replaced by the rename
        fd_ = ::open(PartOf(path_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        error_ = fd_ < 0 ? errno : 0;
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() { Close(); }

    // Once a write has failed nothing more is written; Finish says why.
    void Write(std::string_view bytes) {
        for (std::size_t done = 0; error_ == 0 && done < bytes.size();) {
            const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (wrote > 0) {
                done += static_cast<std::size_t>(wrote);
            } else if (wrote == 0 || errno != EINTR) {
                error_ = wrote == 0 ? EIO : errno;
            }
        }
    }

    // Puts the file in its place, or removes it when a write failed or `why` says it must go.
    bool Finish(std::ostream& err, std::string why = {}) {
        Close();
        if (why.empty() && error_ != 0) {
            why = std::strerror(error_);
        }
        return files_.Finish(path_, why, &err);
    }

  private:
    void Close() {
        if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) {
            error_ = errno;
        }
        fd_ = -1;
    }

    OutputFiles& files_;
    std::filesystem::path path_;
    int fd_ = -1;
    int error_ = 0;
};

// Writes what `write` writes as the file `name` of the output directory, whole or not at all:
// handed on in blocks as it is made, never gathered whole (a string grown to a file's size is
// copied over and over, which cost more than the formatting). `lost`, asked once the file is
// made, says why what it was made from is not whole (empty: it is).
bool WriteFile(OutputFiles& files, const char* name, std::ostream& err,
               const std::function<void(std::ostream&)>& write,
               const std::function<std::string()>& lost) {
    PartFile file(files, name);
    BlockBuffer blocks([&file](std::string_view bytes) { file.Write(bytes); });
    std::ostream out(&blocks);
    write(out);
    out.flush();
    return file.Finish(err, lost());
}

// viewer.html, written as it is made: the frames and the log first, the capture's lines as they
// are read back, the summary once the other files are done. The page reads back the capture and
// the log as written, so it shows exactly what they hold.
class ViewerFile {
  public:
    ViewerFile(OutputFiles& files, PlayedFrames frames, Records<JointAngles> playedAngles,
               Records<physics::BodyRow> body)
        : files_(files),
          file_(files, "viewer.html"),
          page_(ViewerPage::Open(ViewerTemplate(),
                                 [this](std::string_view bytes) { file_.Write(bytes); })) {
        if (page_) {
            std::ifstream log(files.Path("log.txt"), std::ios::binary);
            page_->PutRun({frames, playedAngles, log, body});
        }
    }

    void Add(const decode::DecodedLine& line) {
        if (page_) {
            page_->Add(line);
        }
    }

    // `lost` as WriteFile's.
    bool Finish(const RunSummary& summary, const std::function<std::string()>& lost,
                std::ostream& err) {
        if (!page_) {
            return file_.Finish(err, "the page could not be made");
        }
        // Where a page that holds only the first part of the run sends its reader.
        std::vector<std::string> wholeRun;
        for (const char* name : {"run.mcap", "capture.jsonl"}) {
            if (files_.written.contains(files_.Path(name).string())) {
                wholeRun.emplace_back(name);
            }
        }
        page_->Finish(summary, wholeRun);
        return file_.Finish(err, lost());
    }

  private:
    OutputFiles& files_;
    PartFile file_;
    std::unique_ptr<ViewerPage> page_;
};

// run.mcap, made from what the run wrote: the played frames, the body's rows, the log lines (read
// back, at the times they were written) and the capture, which `readCapture` reads back, handing
// each line to the recording.
bool WriteRecording(OutputFiles& files, const Settings& settings, PlayedFrames played,
                    const std::function<std::string()>& lost, Records<physics::BodyRow> body,
                    std::ostream& err, const std::function<void(Recording&)>& readCapture) {
    PartFile file(files, "run.mcap");
    const auto write = [&file](std::string_view bytes) { file.Write(bytes); };
    std::ifstream logText(files.Path("log.txt"), std::ios::binary);
    LogLineReader log(files.logLines->Times(), logText);
    const std::unique_ptr<Recording> recording = settings.mcapProfile == Settings::McapProfile::Ros2
                                                     ? Ros2Recording(write, played, log, body)
                                                     : RunRecording(write, played, log, body);
    readCapture(*recording);
    recording->Finish();
    return file.Finish(err, lost());
}

// The capture as written, read back and decoded once for run.mcap and the page, each line handed
// to those given.
void ReadCapture(const OutputFiles& files, const decode::LoadedEntryNames& entryNames,
                 Recording* recording, ViewerFile* viewer) {
    if (recording == nullptr && viewer == nullptr) {
        return;
    }
    std::ifstream capture(files.Path("capture.jsonl"), std::ios::binary);
    decode::DecodeCapture(
        capture,
        [&](const decode::DecodedLine& line) {
            if (recording != nullptr) {
                recording->AddCapture(line);
            }
            if (viewer != nullptr) {
                viewer->Add(line);
            }
        },
        entryNames);
}

}  // namespace

int RunSimulation(const Settings& settings, const Console& console, RunSummary* summaryOut,
                  const modules::ModuleRegistry& registry) {
    std::ostream& err = console.err;
    // Every object is found and checked before anything is written or started.
    PreparedObjects prepared;
    if (const std::string refused = prepared.Prepare(settings, registry); !refused.empty()) {
        err << "quadsim: " << refused << '\n';
        return kExitBadSettings;
    }
    OutputFiles files;
    files.dir = settings.outDir;
    std::error_code error;
    std::filesystem::create_directories(files.dir, error);
    if (error) {
        err << "quadsim: cannot create the output directory " << files.dir.string() << ": "
            << error.message() << '\n';
        return kExitFailed;
    }
    files.capture.rdbuf()->pubsetbuf(files.captureBuffer.data(),
                                     static_cast<std::streamsize>(files.captureBuffer.size()));
    OpenNew(files.capture, files.Path("capture.jsonl"));
    OpenNew(files.logFile, files.Path("log.txt"));
    if (!files.capture || !files.logFile) {
        err << "quadsim: cannot write into " << files.dir.string() << '\n';
        return kExitFailed;
    }
    files.logLines.emplace(files.logFile.rdbuf(), !settings.noMcap);
    files.log.emplace(&*files.logLines);

    std::unique_ptr<dds::DdsPublisher> dds;
    if (settings.dds) {
        dds = OpenDds(settings, *files.logLines, *files.log, err);
        if (!dds) {
            return kExitFailed;
        }
    }
    std::unique_ptr<physics::Body> body;
    if (settings.physics) {
        body = OpenBody(settings, *files.log, err);
        if (!body) {
            return kExitFailed;
        }
    }
    Simulation simulation(settings, files, console, dds.get(), body.get());
    RunSummary summary;
    std::string startError;
    if (!simulation.Run(prepared, &summary.timeLimitReached, &startError)) {
        if (!startError.empty()) {
            err << "quadsim: " << startError << '\n';
            return kExitBadSettings;
        }
        for (const std::string& crash : simulation.Crashes()) {
            err << "quadsim: object " << crash << '\n';
        }
        err << "quadsim: the object did not start; see " << files.Path("log.txt").string() << '\n';
        return kExitFailed;
    }
    summary.crashes = simulation.Crashes();
    summary.interrupted = simulation.WasInterrupted();
    summary.unregistered = simulation.Unregistered();
    RobotHost& host = simulation.Host();
    const PlayedFrames played = simulation.Played();
    const Records<physics::BodyRow> bodyRows = simulation.BodyRows();
    const std::function<std::string()> lost = [&simulation] { return simulation.Lost(); };
    // Each is tried whatever became of the others.
    WriteFile(
        files, "trace.csv", err, [&](std::ostream& o) { WriteTrace(o, played); }, lost);
    WriteFile(
        files, "joints.svg", err, [&](std::ostream& o) { WriteJointPlot(o, played); }, lost);
    if (body) {
        WriteFile(
            files, "body.csv", err, [&](std::ostream& o) { WriteBodyCsv(o, bodyRows); }, lost);
    }
    files.FinishStreams(&err);
    std::optional<ViewerFile> viewer;
    if (!settings.skipViewer) {
        viewer.emplace(files, played, simulation.PlayedAngles(), bodyRows);
    }
    // The recording is written as the capture is read back.
    const auto readCapture = [&](Recording* recording) {
        ReadCapture(files, prepared.EntryNames(), recording, viewer ? &*viewer : nullptr);
    };
    if (settings.noMcap) {
        readCapture(nullptr);
    } else {
        WriteRecording(files, settings, played, lost, bodyRows, err,
                       [&](Recording& recording) { readCapture(&recording); });
    }

    summary.vectors = host.Effector().VectorsReceived();
    summary.frames = host.Effector().FramesPlayed();
    summary.recordedFrames = played.size();
    summary.motionTimeMs = host.Effector().LastFrameMs();
    summary.robotTimeMs = host.Kernel().NowMs();
    summary.timeLimitMs = settings.timeLimitMs;
    // Vectors from trajectories count as expected; with no object they are all there is, and
    // the time limit is one of the two ways such a run ends.
    summary.expectedVectors = (simulation.NoObjects() ? 0 : kVectorsPerMotion * settings.starts) +
                              simulation.BridgeVectors();
    if (simulation.NoObjects()) {
        summary.timeLimitReached = false;
    }
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        const Joint& joint = host.Robot().Joints()[j];
        summary.finalAngles[j] = joint.angle;
        if (!joint.servoOn) {
            summary.servosOff.push_back(j);
        }
        // With no object, nothing configures the servos; that is no fault of the run.
        if (joint.servoParameters == decltype(joint.servoParameters){} && !simulation.NoObjects()) {
            summary.unconfigured.push_back(j);
        }
        const std::optional<int32_t> target = host.Effector().LastCommanded()[j];
        // A simulated servo is never exactly on target: the body's figures judge it.
        if (!body && target && *target != joint.angle) {
            summary.awayFromTarget.push_back(j);
        }
    }
    if (body) {
        summary.body = BodyFiguresOf(played, bodyRows, *body, host.Effector().LastCommanded(),
                                     settings.toleranceDeg);
    }
    for (const char* name :
         {"trace.csv", "capture.jsonl", "joints.svg", "log.txt", "run.mcap", "body.csv"}) {
        if (files.written.contains(files.Path(name).string())) {
            summary.files.push_back(files.Path(name).string());
        }
    }
    if (viewer) {
        // The page's own summary lists the page, which is being written.
        summary.files.push_back(files.Path("viewer.html").string());
        summary.unwritten = files.unwritten;
        if (!viewer->Finish(summary, lost, err)) {
            summary.files.pop_back();
        }
    }
    summary.unwritten = files.unwritten;
    WriteSummary(console.out, summary);
    if (settings.countCalls) {
        console.out << host.Kernel().Faults().CallsOf(simulation.Object())
                    << " gate and system calls of the object\n";
        for (const auto& [name, uses] : host.Kernel().Faults().UsesByName()) {
            console.out << "  " << name << ": " << uses << "\n";
        }
    }
    if (summaryOut != nullptr) {
        *summaryOut = summary;
    }
    if (!files.unwritten.empty() || !summary.crashes.empty()) {
        return kExitFailed;
    }
    if (summary.interrupted) {
        return kExitInterrupted;
    }
    if (!summary.unregistered.empty()) {
        return kExitBadSettings;  // a --connect that names a service nobody offers
    }
    return summary.MotionComplete() ? kExitOk : kExitIncomplete;
}

namespace {

// The built-in modules' entry names, and those of each object file named, read by a child
// process so that no code of the file runs here. Empty when all were read, else why not.
std::string EntryNamesForDecode(const DecodeSettings& settings, decode::LoadedEntryNames& names) {
    const modules::ModuleRegistry builtIn = modules::ModuleRegistry::BuiltIn();
    for (const ObjectModule* module : builtIn.Modules()) {
        const auto description = modules::Describe(*module, module->name);
        const auto& known = std::get<modules::ModuleDescription>(description);
        names[known.name] = known.entryNames;
    }
    for (const std::string& path : settings.objectFiles) {
        std::string error = modules::InspectObjectFile(path);
        const auto process = error.empty() ? isolation::ObjectProcess::SpawnFile(
                                                 path, isolation::kDefaultAnswerTimeoutMs, &error)
                                           : nullptr;
        if (process == nullptr) {
            return error;
        }
        names[process->Name()] = process->Description().entryNames;
    }
    return {};
}

}  // namespace

int Main(std::span<const std::string_view> arguments, const Console& console) {
    const ParsedSettings parsed = ParseSettings(arguments);
    if (const auto* help = std::get_if<ShowHelp>(&parsed)) {
        console.out << help->text;
        return kExitOk;
    }
    if (const auto* bad = std::get_if<SettingsError>(&parsed)) {
        console.err << "quadsim: " << bad->message << " (see quadsim --help)\n";
        return kExitBadSettings;
    }
    if (const auto* model = std::get_if<ModelSettings>(&parsed)) {
        switch (model->format) {
            case ModelSettings::Format::Urdf:
                console.out << robot_model::Urdf();
                break;
            case ModelSettings::Format::Json:
                console.out << robot_model::ModelJson().dump(2) << '\n';
                break;
            case ModelSettings::Format::Mjcf:
                console.out << robot_model::Mjcf();
                break;
        }
        return kExitOk;
    }
    if (const auto* decode = std::get_if<DecodeSettings>(&parsed)) {
        decode::LoadedEntryNames names;
        if (const std::string refused = EntryNamesForDecode(*decode, names); !refused.empty()) {
            console.err << "quadsim decode: " << refused << '\n';
            return kExitBadSettings;
        }
        return decode::RunDecode(*decode, console.out, console.err, names);
    }
    if (const auto* newObject = std::get_if<NewObjectSettings>(&parsed)) {
        return WriteNewObject(newObject->name, newObject->dir, console.out, console.err);
    }
    Console stoppable = console;
    if (stoppable.interrupted == nullptr) {
        stoppable.interrupted = &StopOnInterrupt();
    }
    return RunSimulation(std::get<Settings>(parsed), stoppable, nullptr,
                         modules::ModuleRegistry::BuiltIn());
}

}  // namespace host::sim
