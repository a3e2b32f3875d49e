/*
 * Writes body rows as CSV text: a heading line, then one line per row, taken block by block from
 * the records. Put writes its comma before the value, so each line must begin with a field written
 * without it.
 */
#include "body_csv.h"

#include <charconv>

namespace host::sim {
namespace {

// The shortest text that reads back as the same value: exact, and the same on every run.
template <typename T>
void Put(std::ostream& out, T value) {
    // The shortest form of a double needs at most 24 characters, so to_chars cannot run out of
    // room.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out << ',';
    out.write(text, result.ptr - text);
}

template <typename T, std::size_t N>
void PutAll(std::ostream& out, const std::array<T, N>& values) {
    for (const T& value : values) {
        Put(out, value);
    }
}

void Columns(std::ostream& out, const char* prefix, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out << ',' << prefix << i;
    }
}

}  // namespace

void WriteBodyCsv(std::ostream& out, Records<physics::BodyRow> rows) {
    out << "frame,time_ms,base_x,base_y,base_z,base_qw,base_qx,base_qy,base_qz";
    // These groups must stay in the order of the PutAll calls below, or headings and values part
    // ways.
    Columns(out, "q", JointBank::kJointCount);
    Columns(out, "v", JointBank::kJointCount);
    Columns(out, "tau", JointBank::kJointCount);
    Columns(out, "f", physics::kFootCount);
    out << '\n';
    rows.ForEachBlock([&out](std::size_t, std::span<const physics::BodyRow> some) {
        for (const physics::BodyRow& row : some) {
            out << row.frame << ',' << row.timeMs;
            PutAll(out, row.position);
            PutAll(out, row.orientation);
            PutAll(out, row.angles);
            PutAll(out, row.velocities);
            PutAll(out, row.torques);
            PutAll(out, row.footForces);
            out << '\n';
        }
    });
}

}  // namespace host::sim
