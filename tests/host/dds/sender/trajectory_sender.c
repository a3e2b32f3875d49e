/* A plain Cyclone DDS program, as a ROS 2 controller's publisher would be: it sends trajectories on
 * rt/joint_trajectory (reliable, volatile, keep-last 10: ROS 2's default) once a reader has
 * matched, waits until each is acknowledged, and exits.
 *
 *   trajectory_sender DOMAIN TRAJECTORY...
 *
 * Each TRAJECTORY is "NAME,NAME,...|MS:POS,POS,...|MS:POS,..." (times from the start in
 * milliseconds, positions in radians; "nan" is a number here). Exit status 0 when all were
 * acknowledged, 1 otherwise. */
#include <dds/dds.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sender_types.h"

/* These bound one trajectory: send_one sizes its arrays by them and hands them to split as limits. */
#define MAX_JOINTS 16
#define MAX_POINTS 16

/* Cuts text in place by writing NUL over each separator, so the parts point into text and live
   only as long as it does. "a,b" gives 2 parts, "a,,b" gives 3 with an empty one in the middle,
   and empty text gives one empty part. A part beyond max ends the split with -1. */
static int split(char* text, char separator, char** parts, int max) {
    int n = 0;
    char* start = text;
    for (char* c = text;; ++c) {
        if (*c == separator || *c == '\0') {
            /* Noted before the NUL is written, since afterwards a separator can't be told from the
               end of the text. */
            const int end = *c == '\0';
            *c = '\0';
            if (n == max) {
                return -1;
            }
            parts[n++] = start;
            if (end) {
                return n;
            }
            start = c + 1;
        }
    }
}

static int send_one(dds_entity_t writer, char* text) {
    /* The extra slot holds the joint names, which come before the points; an 18th section makes
       split return -1 and the trajectory is refused. */
    char* sections[MAX_POINTS + 1];
    const int count = split(text, '|', sections, MAX_POINTS + 1);
    if (count < 1) {
        return 0;
    }
    char* names[MAX_JOINTS];
    const int joints = split(sections[0], ',', names, MAX_JOINTS);
    static double positions[MAX_POINTS][MAX_JOINTS];
    trajectory_msgs_msg_dds__JointTrajectoryPoint_ points[MAX_POINTS];
    /* Zeroing leaves the fields not set below empty, and each sequence's _release false, so the
       library does not own these buffers. */
    memset(points, 0, sizeof points);
    for (int p = 1; p < count; ++p) {
        char* colon = strchr(sections[p], ':');
        if (colon == NULL) {
            return 0;
        }
        *colon = '\0';
        const long ms = strtol(sections[p], NULL, 10);
        char* values[MAX_JOINTS];
        const int n = split(colon + 1, ',', values, MAX_JOINTS);
        for (int j = 0; j < n; ++j) {
            positions[p - 1][j] = strtod(values[j], NULL);
        }
        trajectory_msgs_msg_dds__JointTrajectoryPoint_* point = &points[p - 1];
        point->positions._buffer = positions[p - 1];
        point->positions._length = point->positions._maximum = (uint32_t)n;
        /* 1500 ms becomes sec 1 and nanosec 500 * 1000000 = 500000000. */
        point->time_from_start.sec = (int32_t)(ms / 1000);
        point->time_from_start.nanosec = (uint32_t)(ms % 1000) * 1000000u;
    }
    trajectory_msgs_msg_dds__JointTrajectory_ sample;
    memset(&sample, 0, sizeof sample);
    sample.header.frame_id = "";
    sample.joint_names._buffer = names;
    sample.joint_names._length = sample.joint_names._maximum = (uint32_t)joints;
    sample.points._buffer = points;
    sample.points._length = sample.points._maximum = (uint32_t)(count - 1);
    /* Waiting here after each write keeps at most one sample unacknowledged, so the keep-last
       history of 10 never drops one that is still on its way. */
    return dds_write(writer, &sample) == DDS_RETCODE_OK &&
           dds_wait_for_acks(writer, DDS_SECS(10)) == DDS_RETCODE_OK;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s DOMAIN TRAJECTORY...\n", argv[0]);
        return 2;
    }
    const dds_entity_t participant =
        dds_create_participant((dds_domainid_t)strtoul(argv[1], NULL, 10), NULL, NULL);
    if (participant < 0) {
        fprintf(stderr, "no participant: %s\n", dds_strretcode(participant));
        return 1;
    }
    dds_qos_t* qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    dds_qset_durability(qos, DDS_DURABILITY_VOLATILE);
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 10);
    const dds_entity_t topic =
        dds_create_topic(participant, &trajectory_msgs_msg_dds__JointTrajectory__desc,
                         "rt/joint_trajectory", qos, NULL);
    const dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
    /* The topic and the writer hold their own copies of the settings by now. */
    dds_delete_qos(qos);
    /* Entity handles are positive and errors negative, so a failed creation skips both loops and
       goes straight to the cleanup. */
    int ok = writer > 0;
    /* Samples written before a reader matched are lost: wait for one, at most 20 s. */
    dds_publication_matched_status_t matched = {0};
    for (int i = 0; ok && i < 2000 && matched.current_count == 0; ++i) {
        dds_get_publication_matched_status(writer, &matched);
        if (matched.current_count == 0) {
            dds_sleepfor(DDS_MSECS(10));
        }
    }
    /* The loop also ends when its time runs out, so the match itself has to be checked. */
    ok = ok && matched.current_count > 0;
    for (int i = 2; ok && i < argc; ++i) {
        ok = send_one(writer, argv[i]);
    }
    /* Deleting the participant also deletes its topic and writer. */
    dds_delete(participant);
    if (!ok) {
        fprintf(stderr, "trajectories not delivered\n");
    }
    return ok ? 0 : 1;
}
