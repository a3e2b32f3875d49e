// Object files loaded by path: the scaffold's object runs beside StanceDrill and alone, in process
// and isolated, byte for byte alike; every file quadsim cannot load is refused in one line with
// exit status 2, before anything is written or started.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decode/capture_decoder.h"
#include "motion_figures.h"
#include "quadsim/loaded_objects.h"
#include "simulator_run.h"

// The ELF header of this very program, placed by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace {

namespace motion = test_support::motion;
using simulator_test::RunSimulator;
using simulator_test::SimulatorRun;

// The two literals join into one word for --connect: the sending end, a comma, then the receiving
// end.
constexpr const char* kProbePair =
    "StanceDrill.Move.VCommandVectorData.S,"
    "Probe.Commands.VCommandVectorData.O";

// Files that are not object files, made in a directory of the test's own.
class NotObjectFiles {
  public:
    // Removing first clears anything an earlier process with the same id left behind.
    // create_directories then makes dir_ itself on the way to Directory.so, so the files below
    // have somewhere to go.
    NotObjectFiles() {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Directory.so");
        std::ofstream(dir_ / "Text.so") << "not an ELF file at all\n";
        // An ELF header for another machine: 64-bit big-endian s390.
        std::string foreign(64, '\0');
        // Replaces four characters with the four of the ELF magic, so the string stays 64 bytes
        // long, the size of a 64-bit ELF header.
        foreign.replace(0, 4, ELFMAG);
        foreign[EI_CLASS] = ELFCLASS64;
        foreign[EI_DATA] = ELFDATA2MSB;
        foreign[EI_VERSION] = EV_CURRENT;
        // The two-byte type and machine fields follow the identification bytes. In big-endian
        // order the low byte comes second, hence the offsets 1 and 3: type 0x0003, and machine
        // 0x0016, the 22 that the refusal is expected to print.
        foreign[EI_NIDENT + 1] = ET_DYN;
        foreign[EI_NIDENT + 3] = EM_S390;
        std::ofstream(dir_ / "Foreign.so", std::ios::binary) << foreign;
        // This program's own header, made a relocatable file's.
        std::string relocatable(reinterpret_cast<const char*>(&OwnHeader()), sizeof(ElfW(Ehdr)));
        // The low byte of the type comes first here, giving 0x0001, the "ELF type 1" of the
        // expected message. The class, byte order and machine stay those of this program, so the
        // type is what sets this header apart.
        relocatable[EI_NIDENT] = ET_REL;  // little-endian hosts and targets only
        relocatable[EI_NIDENT + 1] = 0;
        std::ofstream(dir_ / "Relocatable.so", std::ios::binary) << relocatable;
    }
    // The files live as long as this object, so a test must keep it until its last run has ended.
    ~NotObjectFiles() { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

  private:
    static const ElfW(Ehdr) & OwnHeader() { return __ehdr_start; }
    // The process id keeps test processes that run at the same time out of each other's directory.
    std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                                 ("quadsim_object_files_" + std::to_string(::getpid()));
};

// One case: `objects` is passed as the value of --objects, and `line` need only occur somewhere in
// standard error, which lets a case leave out the temporary directory's path.
struct Refusal {
    const char* what;
    std::string objects;
    std::string line;  // what the one line of standard error holds
};

// Each case runs twice, in process and isolated, and must be refused alike. `files` is declared
// before the table because its paths are taken from it and must exist during the runs.
TEST(ObjectFileTest, EveryFileThatIsNotALoadableObjectIsRefusedInOneLineBeforeAnythingStarts) {
    const NotObjectFiles files;
    const std::vector<Refusal> refusals = {
        {"missing", "/nonexistent/Missing.so",
         "cannot read object file '/nonexistent/Missing.so': No such file or directory"},
        {"a directory", files.Path("Directory.so"), "': not a regular file"},
        {"not ELF", files.Path("Text.so"), "Text.so' is not a shared library (not an ELF file)"},
        {"another architecture", files.Path("Foreign.so"),
         "Foreign.so' is built for machine 22 (64-bit, big-endian); this quadsim runs on "},
        {"not a shared library", files.Path("Relocatable.so"),
         "Relocatable.so' is not a shared library (ELF type 1)"},
        {"no entry point", NO_ENTRY_POINT_OBJECT,
         "NoEntryPoint.so' has no entry point: it exports no quadsim_object_module"},
        {"another ABI version", OTHER_ABI_OBJECT,
         "OtherAbi.so' was built for object ABI version " +
             std::to_string(QUADSIM_OBJECT_ABI_VERSION + 1) + "; this quadsim loads version " +
             std::to_string(QUADSIM_OBJECT_ABI_VERSION)},
        {"a name that is no identifier", BAD_NAME_OBJECT,
         "BadName.so': its module's name is not an identifier"},
    };
    for (const Refusal& refusal : refusals) {
        for (const bool isolate : {false, true}) {
            std::vector<std::string> words = {"--objects", refusal.objects};
            if (isolate) {
                // Goes in front, giving "--isolate --objects FILE"; at the end it would follow the
                // file instead.
                words.insert(words.begin(), "--isolate");
            }
            const SimulatorRun run = RunSimulator("refusal", words);
            const std::string context = std::string(refusal.what) + (isolate ? ", isolated" : "");
            EXPECT_EQ(run.exitCode, 2) << context << ": " << run.err;
            EXPECT_NE(run.err.find(refusal.line), std::string::npos) << context << ": " << run.err;
            EXPECT_TRUE(run.err.starts_with("quadsim: ")) << context;
            // The first newline must also be the last character. On empty output both sides would
            // be npos and agree, so the prefix check above is what rules out a silent refusal.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << context << ": one line";
            EXPECT_FALSE(run.wroteOutput) << context << ": nothing was started";
        }
    }
}

TEST(ObjectFileTest, TheVersionNamesTheObjectAbiVersion) {
    const SimulatorRun run = RunSimulator("version", {"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.starts_with("quadsim ")) << run.out;
    EXPECT_TRUE(run.out.ends_with(" (object ABI version " +
                                  std::to_string(QUADSIM_OBJECT_ABI_VERSION) + ")\n"))
        << run.out;
}

TEST(ObjectFileTest, ANameAlreadyLoadedIsRefused) {
    // The same object file twice, then the same plain name twice: both forms must meet the same
    // refusal.
    for (const std::string& objects :
         {std::string(PROBE_OBJECT) + "," + PROBE_OBJECT, std::string("StanceDrill,StanceDrill")}) {
        const SimulatorRun run = RunSimulator("twice", {"--isolate", "--objects", objects});
        EXPECT_EQ(run.exitCode, 2) << objects;
        // The message names the module, not the path, so the file given as PROBE_OBJECT is
        // expected to appear as "Probe".
        const std::string name = objects.starts_with("Stance") ? "StanceDrill" : "Probe";
        EXPECT_NE(run.err.find("an object named " + name + " is already loaded"), std::string::npos)
            << run.err;
        EXPECT_FALSE(run.wroteOutput);
    }
}

TEST(ObjectFileTest, TheScaffoldsObjectCountsEveryVectorBesideStanceDrillAndRunsAlikeTwice) {
    const std::vector<std::string> words = {"--isolate", "--objects",
                                            std::string("StanceDrill,") + PROBE_OBJECT, "--connect",
                                            kProbePair};
    // An assertion, because the trace, log and capture checked below mean nothing after a failed
    // run.
    const SimulatorRun first = RunSimulator("probe", words);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.trace.size(), motion::kFrames) << "the motion plays all its vectors";
    EXPECT_NE(first.logText.find("Probe::DoStop() : vectors " + std::to_string(motion::kVectors)),
              std::string::npos)
        << first.logText;
    EXPECT_GE(first.IdOf("Probe"), 0) << "the object is named after its module";
    // The same label and words again: capture and log must match to the byte, so nothing that
    // varies between runs may enter them.
    const SimulatorRun second = RunSimulator("probe", words);
    EXPECT_EQ(first.captureText, second.captureText);
    EXPECT_EQ(first.logText, second.logText);
}

TEST(ObjectFileTest, OneObjectFileAloneRunsInProcessAsIsolated) {
    const SimulatorRun inProcess = RunSimulator("alone", {"--objects", PROBE_OBJECT});
    const SimulatorRun isolated = RunSimulator("alone", {"--isolate", "--objects", PROBE_OBJECT});
    EXPECT_EQ(inProcess.exitCode, isolated.exitCode) << inProcess.err << isolated.err;
    // Without --connect nothing feeds the object, so its count stays at 0, where the connected run
    // above reaches kVectors.
    EXPECT_NE(inProcess.logText.find("Probe::DoStop() : vectors 0"), std::string::npos)
        << inProcess.logText;
    // Without this, two empty captures would pass as equal on the next line.
    EXPECT_FALSE(inProcess.captureText.empty());
    EXPECT_EQ(inProcess.captureText, isolated.captureText);
    EXPECT_EQ(inProcess.logText, isolated.logText);
}

// Two object files, or an object file and the simulator, never share a singleton: the file
// exports its entry point and nothing of its copy of the object layers.
TEST(ObjectFileTest, AnObjectFileExportsItsEntryPointAlone) {
    // RTLD_NOW resolves the file's undefined symbols here, so a missing one fails the load and
    // dlerror names it. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    void* handle = dlopen(PROBE_OBJECT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "quadsim_object_module"), nullptr);
    for (const char* hidden : {"kernelGateTable", "minimumHeapRequest"}) {
        EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
    }
    dlclose(handle);
}

TEST(ObjectFileTest, NewObjectWritesTheScaffoldAndRefusesABadNameOrAFullDirectory) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quadsim_new_object_" + std::to_string(::getpid()));
    // The first call below must find no filled directory, or it would return 2 as the repeated
    // call does.
    std::filesystem::remove_all(dir);
    // Runs the command in this process and returns its exit status. The string_views borrow from
    // `words`, so both must outlive Main. `*err` is overwritten on each call and holds the last
    // call's messages alone.
    const auto newObject = [](std::string name, std::string where, std::string* err) {
        const std::vector<std::string> words = {"new-object", name, where};
        const std::vector<std::string_view> arguments(words.begin(), words.end());
        std::istringstream in;
        std::ostringstream out, errors;
        const int status = host::sim::Main(arguments, {in, out, errors});
        *err = errors.str();
        return status;
    };
    std::string err;
    ASSERT_EQ(newObject("Counter", (dir / "Counter").string(), &err), 0) << err;
    for (const char* file : {"CMakeLists.txt", "Counter.h", "Counter.cpp", "Counter_program.cpp",
                             "Counter_test.cpp", "README.md"}) {
        const std::string text = simulator_test::ReadFile(dir / "Counter" / file);
        EXPECT_NE(text.find("Counter"), std::string::npos) << file;
        // A placeholder left in the text would mean the name was not filled in everywhere.
        EXPECT_EQ(text.find("@NAME@"), std::string::npos) << file;
    }
    // The same call as before, but the directory now holds the files that the first one wrote.
    EXPECT_EQ(newObject("Counter", (dir / "Counter").string(), &err), 2) << "not empty";
    EXPECT_NE(err.find("is not one"), std::string::npos) << err;
    // A leading digit, a space, a dash and no characters at all: each breaks the rule for
    // identifiers in its own way.
    for (const char* name : {"9Lives", "has space", "dash-name", ""}) {
        EXPECT_EQ(newObject(name, (dir / "other").string(), &err), 2) << name;
        EXPECT_NE(err.find("needs a NAME that is an identifier"), std::string::npos) << err;
        // The refusal must come before the target directory is made; this also leaves it absent
        // for the next name.
        EXPECT_FALSE(std::filesystem::exists(dir / "other")) << name;
    }
    std::filesystem::remove_all(dir);
}

// The entries of a loaded object are named from its own record: the scaffold's connect entry
// at selector 4 is its ConnectEntry, where StanceDrill's is SubjectControlEntry.
TEST(ObjectFileTest, ALoadedObjectsEntriesAreNamedFromItsOwnRecord) {
    for (const bool isolate : {false, true}) {
        host::sim::Settings settings;
        settings.objects = {PROBE_OBJECT};
        settings.isolate = isolate;
        host::sim::PreparedObjects prepared;
        // An empty string means success; otherwise the returned text shows up in the failure.
        ASSERT_EQ(prepared.Prepare(settings, host::modules::ModuleRegistry::BuiltIn()), "");
        const auto& names = prepared.EntryNames().at("Probe");
        EXPECT_EQ(names.at(4), "ConnectEntry");
        EXPECT_EQ(names.at(5), "NotifyEntry");
        EXPECT_EQ(names.at(0), "InitEntry");

        host::decode::CaptureDecoder decoder(prepared.EntryNames());
        // This line ties object id 7 to the name Probe, so it must be decoded before the send. The
        // send to 7 with selector 4 can then be looked up in Probe's names and yield ConnectEntry.
        decoder.DecodeLine(R"({"event":"object","oid":7,"name":"Probe"})");
        const auto line = decoder.DecodeLine(
            R"({"seq":1,"t_ms":0,"event":"send","from":0,"to":7,"sel":4,"size":0,"data":""})");
        // A line decoded without an entry gives the empty default, so the comparison fails and
        // prints the whole line.
        EXPECT_EQ(line.value("entry", ""), "ConnectEntry") << line.dump();
    }
}

}  // namespace
