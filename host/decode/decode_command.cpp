#include "decode_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "capture_decoder.h"

namespace host::decode {
namespace {

// How often --follow looks for more.
constexpr std::chrono::milliseconds kFollowPeriod{200};

// The fields of a decoded line that name an object.
constexpr const char* kObjectKeys[] = {"from", "to", "object", "name"};

bool Names(const nlohmann::json& decoded, const std::string& object) {
    for (const char* key : kObjectKeys) {
        if (decoded.contains(key) && decoded[key].is_string() && decoded[key] == object) {
            return true;
        }
    }
    return false;
}

bool Selected(const nlohmann::json& decoded, const DecodeSettings& settings) {
    const bool objectOk =
        settings.objects.empty() ||
        std::any_of(settings.objects.begin(), settings.objects.end(),
                    [&](const std::string& object) { return Names(decoded, object); });
    const std::string type = decoded.value("type", "");
    const bool typeOk =
        settings.types.empty() ||
        std::find(settings.types.begin(), settings.types.end(), type) != settings.types.end();
    return objectOk && typeOk;
}

void PrintIfSelected(const nlohmann::json& decoded, const DecodeSettings& settings,
                     std::ostream& out, CaptureNames* names) {
    if (names != nullptr) {
        names->Add(decoded);
    }
    if (Selected(decoded, settings)) {
        out << (settings.json ? DumpJson(decoded) : TextOf(decoded)) << '\n';
    }
}

std::string Listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

void CaptureNames::Add(const nlohmann::json& decoded) {
    for (const char* key : kObjectKeys) {
        if (decoded.contains(key) && decoded[key].is_string()) {
            objects.insert(decoded[key].get<std::string>());
        }
    }
    if (decoded.contains("type") && decoded["type"].is_string()) {
        types.insert(decoded["type"].get<std::string>());
    }
}

std::string UnmatchedFilters(const DecodeSettings& settings, const CaptureNames& names) {
    std::string text;
    const auto check = [&](const char* option, const std::vector<std::string>& wanted,
                           const std::set<std::string>& held, const char* what) {
        for (const std::string& name : wanted) {
            if (!held.contains(name)) {
                text += "quadsim decode: " + std::string(option) + " " + name +
                        " matches nothing in " + settings.file + "; its " + what + ": " +
                        Listed(held) + "\n";
            }
        }
    };
    check("--object", settings.objects, names.objects, "objects");
    check("--type", settings.types, names.types, "message types");
    return text;
}

void DecodeStream(std::istream& in, const DecodeSettings& settings, std::ostream& out,
                  const std::function<bool()>& waitForMore, CaptureNames* names,
                  const LoadedEntryNames& loadedEntries) {
    CaptureDecoder decoder(loadedEntries);
    // A line the writer may not have finished yet, kept up to the longest a capture can hold;
    // past that it is only counted to its end.
    std::string line;
    bool tooLong = false;
    const auto lineEnds = [&] {
        if (tooLong) {
            PrintIfSelected(decoder.TooLong(kMaxCaptureLine), settings, out, names);
        } else if (!line.empty()) {
            PrintIfSelected(decoder.DecodeLine(line), settings, out, names);
        }
        line.clear();
        tooLong = false;
    };
    std::vector<char> chunk(64 * 1024);
    std::streambuf* input = in.rdbuf();
    for (;;) {
        for (std::streamsize got; (got = input->sgetn(chunk.data(), std::ssize(chunk))) > 0;) {
            const char* const stop = chunk.data() + got;
            for (const char* at = chunk.data(); at != stop;) {
                const char* end = std::find(at, stop, '\n');
                const auto length = static_cast<std::size_t>(end - at);
                if (!tooLong && line.size() + length <= kMaxCaptureLine) {
                    line.append(at, length);
                } else {
                    tooLong = true;
                    line.clear();
                }
                if (end == stop) {
                    break;
                }
                lineEnds();
                at = end + 1;
            }
        }
        out.flush();
        if (!waitForMore || !waitForMore()) {
            break;
        }
    }
    lineEnds();  // the input ended inside a line
}

namespace {

// A file's bytes by read(2), so that a read that fails is told apart from the end.
class DescriptorBuffer : public std::streambuf {
  public:
    explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(64 * 1024) {}
    ~DescriptorBuffer() override { close(fd_); }
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    int Error() const { return error_; }

  protected:
    int_type underflow() override {
        ssize_t got = 0;
        do {
            got = read(fd_, buffer_.data(), buffer_.size());
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            error_ = got < 0 ? errno : error_;
            return traits_type::eof();
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(buffer_[0]);
    }

  private:
    int fd_;
    std::vector<char> buffer_;
    int error_ = 0;
};

int OpenCapture(const std::string& file) {
    return open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

int RunDecode(const DecodeSettings& settings, std::ostream& out, std::ostream& err,
              const LoadedEntryNames& loadedEntries) {
    int fd = OpenCapture(settings.file);
    if (fd < 0 && settings.follow) {
        // A run not started yet, or just starting: its capture comes soon.
        err << "quadsim decode: waiting for " << settings.file << " to be created\n";
        do {
            std::this_thread::sleep_for(kFollowPeriod);
            fd = OpenCapture(settings.file);
        } while (fd < 0);
    }
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = fd >= 0 && S_ISDIR(info.st_mode) ? EISDIR : errno;
        if (fd >= 0) {
            close(fd);
        }
        err << "quadsim decode: cannot read " << settings.file << ": " << std::strerror(error)
            << '\n';
        return 1;
    }
    DescriptorBuffer buffer(fd);
    std::istream in(&buffer);
    CaptureNames names;
    std::function<bool()> waitForMore;
    bool said = false;
    if (settings.follow) {
        waitForMore = [&] {
            // Said once, at the first end of the file: the names may still come.
            if (const std::string unmatched = UnmatchedFilters(settings, names);
                !said && !unmatched.empty()) {
                err << unmatched;
                said = true;
            }
            std::this_thread::sleep_for(kFollowPeriod);
            return buffer.Error() == 0;
        };
    }
    DecodeStream(in, settings, out, waitForMore, &names, loadedEntries);
    if (buffer.Error() != 0) {
        err << "quadsim decode: reading " << settings.file
            << " failed: " << std::strerror(buffer.Error()) << '\n';
        return 1;
    }
    const std::string unmatched = UnmatchedFilters(settings, names);
    if (!unmatched.empty()) {
        err << unmatched;
        return 2;
    }
    return 0;
}

}  // namespace host::decode
