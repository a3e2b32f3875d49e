// Every field of every message type the decoder knows, as a user sees it: one row per type (and
// per answer), each field given a value no other field of the row has, so that a field read from
// the wrong offset, a field left out, or bytes read past an item's end all change the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_lines.h"
#include "decode/capture_decoder.h"

namespace {

using capture_lines::Hex;
using capture_lines::Message;
using capture_lines::Reply;
using host::decode::CaptureDecoder;
using nlohmann::json;

// A decoder that already knows objects 1 to 6. Object 2 is not in kObjects, so it is added here.
// The names matter to the rows below: an id with a known name is shown by that name, while one
// without, such as 99, stays a number.
CaptureDecoder Decoder() {
    CaptureDecoder decoder;
    for (const char* line : capture_lines::kObjects) {
        decoder.DecodeLine(line);
    }
    decoder.DecodeLine(R"({"event":"object","oid":2,"name":"VObjectManager"})");
    return decoder;
}

// A name field of `size` bytes holding `text` and zeros after it.
std::string Field(const std::string& text, std::size_t size) {
    // resize would also cut a text longer than `size`, so callers pass a size that holds the text,
    // plus a zero where the field needs an end.
    std::string field = text;
    field.resize(size, '\0');
    return field;
}

// The lines of a row go through one decoder in order. A reply line carries no selector, so its row
// must start with the request whose seq the reply's "re" gives.
struct Golden {
    std::vector<std::string> lines;  // the last one is checked; earlier ones are what it answers
    const char* type;
    const char* fields;  // the whole "fields" object
};

// A new decoder for each row keeps requests apart, since the rows reuse seq 1. Comparing parsed
// JSON ignores key order and spacing, but a missing or an extra field still fails. Indexing the
// non-const result gives null for an absent key, so a missing type or fields is reported as a
// mismatch.
void ExpectGolden(const std::vector<Golden>& rows) {
    for (const Golden& row : rows) {
        CaptureDecoder decoder = Decoder();
        json decoded;
        for (const std::string& line : row.lines) {
            decoded = decoder.DecodeLine(line);
        }
        EXPECT_EQ(decoded["type"], row.type) << decoded.dump();
        EXPECT_EQ(decoded["fields"], json::parse(row.fields)) << row.type << ": " << decoded.dump();
        EXPECT_FALSE(decoded.contains("problem")) << decoded.dump();
    }
}

// Sent from id 0, which is shown as "kernel". The first word, 3, becomes "destroy", and the next
// two become word_a and word_b. The envelope test uses this line too, as the request its reply
// answers.
const std::string kLifecycle = Message(1, "call", 0, 6, 3, Hex({3, 11, 22, 0}));

TEST(DecodedFieldsGoldenTest, LifecycleAndServiceManager) {
    // In the second lifecycle row the selector is 0 and the first word 7, and the event shows as
    // 7: it comes from the data, not the selector. The replies here start with a word 2 that is
    // not shown, and their status is the second word; the same layout gets a different type name
    // according to the request. The registration is 140 bytes, three words and a 128-byte name
    // field. Object manager data stays as hex, so 1 and -2 read 01000000feffffff in little-endian
    // order.
    ExpectGolden({
        {{kLifecycle}, "LifecycleEvent", R"({"event":"destroy","word_a":11,"word_b":22})"},
        {{Message(1, "call", 0, 6, 0, Hex({7, -5, 9, 0}))},
         "LifecycleEvent",
         R"({"event":7,"word_a":-5,"word_b":9})"},
        {{kLifecycle, Reply(2, 6, 0, 1, Hex({2, -3}))}, "LifecycleReply", R"({"status":-3})"},
        {{Message(1, "call", 6, 1, 4, Hex({9, 6, 7}, "A.Move.S", 140))},
         "RegisterServiceEntry",
         R"({"entry":{"object":"StanceDrill","selector":7,"entry":"ObserverNotifyEntry"},
             "name":"A.Move.S"})"},
        {{Message(1, "call", 6, 1, 4, Hex({9, 6, 7}, "A.Move.S", 140)),
          Reply(2, 1, 6, 1, Hex({2, 17}))},
         "RegisterServiceEntryReply",
         R"({"status":17})"},
        {{Message(1, "call", 0, 1, 5, Hex({4, 6}))},
         "CleanUpServiceEntriesOf",
         R"({"object":"StanceDrill"})"},
        {{Message(1, "call", 0, 1, 5, Hex({4, 99}))},
         "CleanUpServiceEntriesOf",
         R"({"object":99})"},
        {{Message(1, "call", 6, 1, 6, Hex({0}))}, "ServiceConnect", "{}"},
        {{Message(1, "call", 6, 1, 7, Hex({0})), Reply(2, 1, 6, 1, Hex({2, 4}))},
         "ServiceDisconnectReply",
         R"({"status":4})"},
        {{Message(1, "call", 6, 2, 4, Hex({1, -2}))},
         "ObjectManagerRequest",
         R"({"data":"01000000feffffff"})"},
    });
}

TEST(DecodedFieldsGoldenTest, LoggerAndVirtualRobot) {
    // Eight header words come first, then the payload, which starts with the primitive, 260. The
    // third word, 14, is what makes this a ReadJointValue: codes 8 and 11 on the same selector 9
    // give other types. Padding to 224 bytes leaves 192 for the payload.
    const std::string readJoint =
        Message(1, "call", 6, 4, 9, Hex({1027, 1, 14, 31, 32, 41, 4, 0, 260}, "", 224));
    // No row opens a primitive before using it in a servo call, so the joint name follows from the
    // number alone. The configure payload is 16 bytes: the primitive, then three words with two
    // gains in each, low half first, so 2 << 16 | 1 reads as 1, 2. The angle is the first payload
    // word of the reply, in microradians: 1000000 is one radian, or 57.29577951308232 degrees. In
    // the items request the count 2 takes eight words as two items, and the 300 after them must
    // not appear.
    ExpectGolden({
        {{Message(1, "call", 6, 3, 4, Hex({12, 6, 3}, "hi there", 256))},
         "LogRecord",
         R"({"sender":"StanceDrill","priority":3,"text":"hi there"})"},
        {{Message(1, "call", 6, 4, 4, Hex({1024}, "PRM:/r4/c1-Joint2:41", 132))},
         "OpenPrimitive",
         R"({"locator":"PRM:/r4/c1-Joint2:41"})"},
        {{Message(1, "call", 6, 4, 4, Hex({1024}, "x", 132)),
          Reply(2, 4, 6, 1, Hex({1025, 4, 257}))},
         "OpenPrimitiveReply",
         R"({"primitive":257,"joint":"front_left_hip_roll","status":4})"},
        {{Message(1, "call", 6, 4, 9, Hex({1027, 1, 8, 31, 32, 41, 4, 0, 258}, "", 224))},
         "StartJointServo",
         R"({"primitive":258,"joint":"front_left_knee","code":8})"},
        {{Message(1, "call", 6, 4, 9,
                  Hex({1027, 1, 11, 31, 32, 41, 16, 0, 259, 2 << 16 | 1, 4 << 16 | 3, 6 << 16 | 5},
                      "", 224))},
         "ConfigureJointServo",
         R"({"primitive":259,"joint":"front_right_hip_pitch","code":11,"gains":[1,2,3,4,5,6]})"},
        {{readJoint},
         "ReadJointValue",
         R"({"primitive":260,"joint":"front_right_hip_roll","code":14})"},
        {{readJoint,
          Reply(2, 4, 6, 1, Hex({1027, 0, -1, 31, 32, 41, 16, 0, 1000000, 7, 8, 9}, "", 224))},
         "ReadJointValueReply",
         R"({"status":0,"angle_urad":1000000,"angle_deg":57.29577951308232})"},
        {{Message(1, "call", 6, 4, 9, Hex({1027, 1, 8, 31, 32, 41, 4, 0, 258}, "", 224)),
          Reply(2, 4, 6, 1, Hex({1027, 5, -1, 31, 32, 41, 0, 0}, "", 224))},
         "StartJointServoReply",
         R"({"status":5})"},
        {{Message(1, "call", 6, 4, 5, Hex({1025, 1, 77}))}, "WordRequest", R"({"word":77})"},
        {{Message(
             1, "call", 6, 4, 6,
             Hex({1026, 31, 32, 41, 2, 100, 101, 102, 103, 200, 201, 202, 203, 300}, "", 148))},
         "ItemsRequest",
         R"({"pair":[31,32],"request_id":41,"items":[[100,101,102,103],[200,201,202,203]]})"},
        // The payload's size word is 3: the fourth byte after it is not part of it.
        {{Message(1, "call", 6, 4, 10,
                  Hex({1027, 1, 5, 31, 32, 41, 3, 0}, "\x01\x02\x03\x04", 224))},
         "PayloadRequest",
         R"({"code":5,"pair":[31,32],"request_id":41,"payload":"010203"})"},
    });
}

TEST(DecodedFieldsGoldenTest, FileSystemManager) {
    // Hex puts its words before its tail, so a path followed by words takes two calls joined
    // together. The flags 2 | 8 | 1024 add up to 1034: read_write, append and exclusive.
    const std::string open = Message(
        1, "call", 6, 5, 1, Hex({}, Field("dir/a.txt", 128)) + Hex({2 | 8 | 1024, 13, 4096}));
    const std::string stat = Message(1, "call", 6, 5, 5, Hex({}, Field("b", 128)));
    // The offset is negative so that reading it as unsigned would change the output.
    const std::string seek = Message(1, "call", 6, 5, 6, Hex({7, -10, 2}));
    // The two opens set opposite flags: append and exclusive are true in the first, create and
    // truncate in the second (1 | 256 | 512 = 769), so a bit tied to the wrong name shows. Unlike
    // the service manager's replies, these have the status in the first word. Read and write calls
    // carry a middle word, 0 here, that is not among the fields. The two stat replies differ in
    // their last word, which gives the directory flag.
    ExpectGolden({
        {{open},
         "FileOpen",
         R"({"path":"dir/a.txt","transfer_region":13,"transfer_size":4096,
             "flags":{"access":"read_write","append":true,"create":false,"truncate":false,
                      "exclusive":true,"value":1034}})"},
        {{Message(1, "call", 6, 5, 1, Hex({}, Field("c", 128)) + Hex({1 | 256 | 512, 0, 0}))},
         "FileOpen",
         R"({"path":"c","transfer_region":0,"transfer_size":0,
             "flags":{"access":"write","append":false,"create":true,"truncate":true,
                      "exclusive":false,"value":769}})"},
        {{open, Reply(2, 5, 6, 1, Hex({3, 7}))}, "FileOpenReply", R"({"status":3,"handle":7})"},
        {{Message(1, "call", 6, 5, 2, Hex({7}))}, "FileClose", R"({"handle":7})"},
        {{Message(1, "call", 6, 5, 2, Hex({7})), Reply(2, 5, 6, 1, Hex({-2}))},
         "FileCloseReply",
         R"({"status":-2})"},
        {{Message(1, "call", 6, 5, 3, Hex({7, 0, 300}))},
         "FileRead",
         R"({"handle":7,"count":300})"},
        {{Message(1, "call", 6, 5, 3, Hex({7, 0, 300})), Reply(2, 5, 6, 1, Hex({5, 120}))},
         "FileReadReply",
         R"({"status":5,"count":120})"},
        {{Message(1, "call", 6, 5, 4, Hex({8, 0, 301}))},
         "FileWrite",
         R"({"handle":8,"count":301})"},
        {{Message(1, "call", 6, 5, 4, Hex({8, 0, 301})), Reply(2, 5, 6, 1, Hex({6, 121}))},
         "FileWriteReply",
         R"({"status":6,"count":121})"},
        {{stat}, "FileStat", R"({"path":"b"})"},
        {{stat, Reply(2, 5, 6, 1, Hex({2, 600, 420, 1}))},
         "FileStatReply",
         R"({"status":2,"size":600,"attributes":420,"directory":true})"},
        {{stat, Reply(2, 5, 6, 1, Hex({0, 601, 421, 0}))},
         "FileStatReply",
         R"({"status":0,"size":601,"attributes":421,"directory":false})"},
        {{seek}, "FileSeek", R"({"handle":7,"offset":-10,"whence":2})"},
        {{seek, Reply(2, 5, 6, 1, Hex({1, 90}))}, "FileSeekReply", R"({"status":1,"position":90})"},
    });
}

TEST(DecodedFieldsGoldenTest, ConnectionMessages) {
    // The explicit length 4 keeps the zero after "X.S", which a plain literal would lose. The name
    // here takes four bytes in place of a full 128-byte field; a row below sends the full field,
    // and both must decode.
    const std::string connect =
        Message(1, "send_for_reply", 1, 6, 6, Hex({6, 1, 6, 4}, std::string("X.S\0", 4)));
    // Seven words and a 128-byte name make the 156 bytes. Words 4 and 21 are the observer's object
    // and selector, shown together as one entry.
    const std::string control =
        Message(1, "send_for_reply", 4, 6, 4, Hex({12, 7, 4, 21, 1, 2, 3}, "Effector.O", 156));
    // The first word tells layouts apart: on selector 5 to the same object, 261, 14 and 258 give
    // three different types. In the batch, 3 << 16 | 2 packs units 3 above entry count 2, and an
    // entry is four words. The old-level notify holds 35 bytes of items: 12 for a region, 8 + 3
    // for the inline one, 12 for the next region. That last item therefore starts at byte 43, off
    // a word boundary. Kinds 3 and 4 have names, while 5 stays a number.
    ExpectGolden({
        {{connect},
         "ConnectRequest",
         R"({"command":"disconnect","name":"X.S",
             "subject_control":{"object":"StanceDrill","selector":4,"entry":"SubjectControlEntry"}})"},
        {{Message(1, "send_for_reply", 1, 6, 6, Hex({6, 0, 6, 4}, Field("Y.S", 128)))},
         "ConnectRequest",
         R"({"command":"connect","name":"Y.S",
             "subject_control":{"object":"StanceDrill","selector":4,"entry":"SubjectControlEntry"}})"},
        {{connect, Reply(2, 6, 1, 1, Hex({2, 9}))}, "ConnectReply", R"({"status":9})"},
        {{control},
         "ControlMessage",
         R"({"command":"AddObserver","skip":1,"min_units":2,"max_units":3,"name":"Effector.O",
             "observer_notify":{"object":"VVirtualRobot","selector":21,"entry":"EffectorNotifyEntry"}})"},
        {{control, Reply(2, 6, 4, 1, Hex({13, 9, 6, 5, 1}))},
         "ControlReplyMessage",
         R"({"status":9,"level":1,
             "subject_ready":{"object":"StanceDrill","selector":5,"entry":"SubjectReadyEntry"}})"},
        {{Message(1, "send", 6, 4, 21,
                  Hex({262, 6, 5, 3 << 16 | 2, 77, 1, 0, 2112, 78, 2, 64, 100}))},
         "NotifyBatch",
         R"({"units":3,
             "subject_ready":{"object":"StanceDrill","selector":5,"entry":"SubjectReadyEntry"},
             "entries":[{"token":77,"region":1,"offset":0,"size":2112},
                        {"token":78,"region":2,"offset":64,"size":100}]})"},
        // An inline item of three bytes between two region items: neither reads the other's bytes.
        {{Message(1, "send", 6, 6, 7,
                  Hex({15, 6, 5, 3, 35, 2, 9, 64, 1, 3}, "abc") + Hex({2, 10, 128}))},
         "NotifyMessageV10",
         R"({"subject_ready":{"object":"StanceDrill","selector":5,"entry":"SubjectReadyEntry"},
             "items":[{"kind":"ItemRegion","region":9,"offset":64},
                      {"kind":"ItemInline","size":3,"data":"616263"},
                      {"kind":"ItemRegion","region":10,"offset":128}]})"},
        {{Message(1, "send", 4, 6, 5, Hex({261, 3, 4, 21, 2, 7, 9}))},
         "ReadyReport",
         R"({"kind":"KindReady","tokens":[7,9],
             "observer_notify":{"object":"VVirtualRobot","selector":21,"entry":"EffectorNotifyEntry"}})"},
        {{Message(1, "send", 4, 6, 5, Hex({261, 5, 4, 20, 0}))},
         "ReadyReport",
         R"({"kind":5,"tokens":[],
             "observer_notify":{"object":"VVirtualRobot","selector":20,"entry":"EffectorConnectEntry"}})"},
        {{Message(1, "send", 6, 6, 5, Hex({14, 4, 6, 7, 2, 9, 128, 10, 256}))},
         "ReadyReportV10",
         R"({"kind":"KindNotReady",
             "observer_notify":{"object":"StanceDrill","selector":7,"entry":"ObserverNotifyEntry"},
             "pairs":[{"region":9,"offset":128},{"region":10,"offset":256}]})"},
        {{Message(1, "send", 6, 6, 4, Hex({256}))}, "OldControlMessage", R"({"version":"2.1"})"},
        {{Message(1, "send", 6, 6, 5, Hex({258, 0, 4, 21}))},
         "OldReadyMessage",
         R"({"version":"2.1",
             "observer_notify":{"object":"VVirtualRobot","selector":21,"entry":"EffectorNotifyEntry"}})"},
    });
}

// What surrounds the fields: the line's own words, names for ids, the entry called, the answer's
// request, and region events.
TEST(DecodedFieldsGoldenTest, EveryLineKeepsItsEnvelope) {
    // The whole decoded line is compared here, so a stray key fails as well. In the output "sel"
    // becomes "selector" and gains an "entry" name, "rid" becomes "region", and "data" gives way
    // to "type" and "fields". The data 00010000 is the little-endian word 256. Object 42 was never
    // named and keeps its number.
    const struct {
        std::vector<std::string> lines;
        const char* decoded;  // the whole decoded last line
    } rows[] = {
        {{R"({"seq":5,"t_ms":16,"event":"send","from":6,"to":4,"sel":21,"size":4,"data":"00010000"})"},
         R"({"seq":5,"t_ms":16,"event":"send","from":"StanceDrill","to":"VVirtualRobot",
             "selector":21,"entry":"EffectorNotifyEntry","size":4,"type":"OldControlMessage",
             "fields":{"version":"2.1"}})"},
        {{kLifecycle,
          R"({"seq":2,"t_ms":3,"event":"reply","from":6,"to":0,"size":8,"data":"0200000000000000","re":1})"},
         R"({"seq":2,"t_ms":3,"event":"reply","from":"StanceDrill","to":"kernel","re":1,"size":8,
             "type":"LifecycleReply","fields":{"status":0}})"},
        {{R"({"event":"region_create","oid":6,"rid":3,"size":8192})"},
         R"({"event":"region_create","object":"StanceDrill","region":3,"size":8192,
             "type":"RegionCreate"})"},
        {{R"({"event":"region_attach","oid":4,"rid":3,"size":8192})"},
         R"({"event":"region_attach","object":"VVirtualRobot","region":3,"size":8192,
             "type":"RegionAttach"})"},
        {{R"({"event":"region_detach","oid":42,"rid":5,"size":4096})"},
         R"({"event":"region_detach","object":42,"region":5,"size":4096,"type":"RegionDetach"})"},
        {{R"({"event":"region_delete","oid":6,"rid":6,"size":12288})"},
         R"({"event":"region_delete","object":"StanceDrill","region":6,"size":12288,
             "type":"RegionDelete"})"},
        {{R"({"event":"object","oid":9,"name":"Other"})"},
         R"({"event":"object","oid":9,"name":"Other","type":"Object"})"},
    };
    for (const auto& row : rows) {
        CaptureDecoder decoder = Decoder();
        json decoded;
        for (const std::string& line : row.lines) {
            decoded = decoder.DecodeLine(line);
        }
        EXPECT_EQ(decoded, json::parse(row.decoded)) << decoded.dump();
    }
}

// Each counted part of a message at its largest decodes whole; one more is shown raw with the
// reason.
TEST(DecodedFieldsGoldenTest, CountsDecodeAtTheirLargestAndOneMoreDoesNot) {
    // Hex takes its words as a written-out list, so a run whose length is a number has to be
    // joined from single words. They count up from `first`, and Message works out the size from
    // the joined text.
    const auto words = [](int count, int32_t first) {
        std::string hex;
        for (int i = 0; i < count; ++i) {
            hex += Hex({first + i});
        }
        return hex;
    };
    // The message stays 224 bytes long whatever size it claims: 32 bytes of header and 192 of
    // payload. A claim of 193 is thus one byte more than the message holds.
    const auto payload = [](int32_t code, int32_t size) {
        return Hex({1027, 1, code, 31, 32, 41, size, 0, 256}, "", 224);
    };
    // The limits count different things. Old-level item bytes include the item's two head words,
    // so 228 bytes of data make 236. A payload is shown as hex, hence 2 * 192 characters. The
    // servo row still gives six gains at 192 bytes, because only its first 16 are read as
    // primitive and gains. A connect request has 16 bytes before the name, so 127 letters and a
    // zero reach 144, and one letter more makes 145.
    const struct {
        const char* what;
        std::string largest;  // decodes
        std::string beyond;   // one more: a problem
        const char* count;    // the field that holds the count, as a JSON pointer
        std::size_t items;    // its length at the largest
        const char* problem;
    } rows[] = {
        {"ready report tokens",
         Message(1, "send", 4, 6, 5, Hex({261, 3, 4, 21, 13}) + words(13, 1)),
         Message(1, "send", 4, 6, 5, Hex({261, 3, 4, 21, 14}) + words(14, 1)), "/tokens", 13,
         "token count 14"},
        {"notify batch entries",
         Message(1, "send", 6, 4, 21, Hex({262, 6, 5, 1 << 16 | 13}) + words(13 * 4, 1)),
         Message(1, "send", 6, 4, 21, Hex({262, 6, 5, 1 << 16 | 14}) + words(14 * 4, 1)),
         "/entries", 13, "entry count 14 is not 1 to 13"},
        {"old-level ready pairs",
         Message(1, "send", 6, 6, 5, Hex({14, 3, 6, 7, 29}) + words(58, 1)),
         Message(1, "send", 6, 6, 5, Hex({14, 3, 6, 7, 30}) + words(60, 1)), "/pairs", 29,
         "pair count 30"},
        {"old-level notify item bytes",
         Message(1, "send", 6, 6, 7, Hex({15, 6, 5, 1, 236, 1, 228}, std::string(228, 'x'))),
         Message(1, "send", 6, 6, 7, Hex({15, 6, 5, 1, 237, 1, 229}, std::string(229, 'x'))),
         "/items", 1, "item bytes 237"},
        {"virtual robot items", Message(1, "call", 6, 4, 6, Hex({1026, 31, 32, 41, 8}, "", 148)),
         Message(1, "call", 6, 4, 6, Hex({1026, 31, 32, 41, 9}, "", 148)), "/items", 8,
         "item count 9 is not 0 to 8"},
        {"payload bytes", Message(1, "call", 6, 4, 10, payload(5, 192)),
         Message(1, "call", 6, 4, 10, payload(5, 193)), "/payload", 2 * 192,
         "payload of 193 bytes (at most 192)"},
        {"servo payload bytes", Message(1, "call", 6, 4, 9, payload(11, 192)),
         Message(1, "call", 6, 4, 9, payload(11, 193)), "/gains", 6,
         "payload of 193 bytes where it needs 16 to 192"},
        {"connect request name",
         Message(1, "send_for_reply", 1, 6, 6,
                 Hex({6, 0, 6, 4}, Field(std::string(127, 'n'), 128))),
         Message(1, "send_for_reply", 1, 6, 6,
                 Hex({6, 0, 6, 4}, Field(std::string(128, 'n'), 129))),
         "/name", 127, "145 bytes: a connect request has 17 to 144"},
    };
    // Both lines of a row use seq 1, and each goes to a decoder of its own.
    for (const auto& row : rows) {
        json decoded = Decoder().DecodeLine(row.largest);
        ASSERT_TRUE(decoded.contains("fields")) << row.what << ": " << decoded.dump();
        // If the pointer names nothing, this yields null, whose size is 0, so the check below
        // fails with the decoded line printed.
        const json& counted = decoded["fields"][json::json_pointer(row.count)];
        EXPECT_EQ(counted.is_string() ? counted.get<std::string>().size() : counted.size(),
                  row.items)
            << row.what << ": " << decoded.dump();
        decoded = Decoder().DecodeLine(row.beyond);
        // Must stop here on failure: taking a string from a missing problem would throw and hide
        // the decoded line.
        ASSERT_TRUE(decoded.contains("problem")) << row.what << ": " << decoded.dump();
        // Part of the text is enough, so wording around the reason may change.
        EXPECT_NE(decoded["problem"].get<std::string>().find(row.problem), std::string::npos)
            << row.what << ": " << decoded["problem"];
    }
}

}  // namespace
