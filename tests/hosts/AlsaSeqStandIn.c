/* For the Qtractor test only, preloaded into Qtractor (LD_PRELOAD):
 *
 * Qtractor starts its audio engine (JACK) and its MIDI engine (the ALSA
 * sequencer) together, and when the sequencer does not open it starts
 * neither: "The audio/MIDI engine could not be started", no JACK client, no
 * playback, for a session of audio tracks alone. The machines the tests run on
 * (containers, CI runners) have no /dev/snd/seq, so snd_seq_open fails there.
 * This library stands in for every snd_seq_* function Qtractor 0.9.31 calls
 * (nm -D /usr/bin/qtractor): a sequencer with Qtractor as its one client,
 * whose ports take whatever is written to them and never deliver an event,
 * whose queue stands still, and which has no other client to list, connect
 * or subscribe to. The audio engine then runs as on any machine; MIDI
 * (which the test does not use) goes nowhere. The rest of ALSA (the event
 * type table, the MIDI event coder, the timers) is libasound's own.
 */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define KNAR_EXPORT __attribute__ ((visibility ("default")))

/* The first client number the kernel gives an application. */
enum { ownClient = 128, skewBase = 0x10000 };

/* The handle: a pipe whose reading end is the descriptor Qtractor polls for
 * input (never written to, so never readable), the client's name and its
 * next port number. */
struct _snd_seq
{
    int pipe[2];
    int nextPort;
    char name[64];
};

/* One record serves as each of the information types Qtractor allocates
 * (their size is this library's sizeof, with alloca): the fields it sets
 * and reads back. */
typedef struct
{
    int client;
    int port;
    int index;
    unsigned int capability;
    unsigned int skew;
    char name[64];
    snd_seq_addr_t addr;
} StandInInfo;

#define INFO(info) ((StandInInfo*) (info))
#define CONST_INFO(info) ((const StandInInfo*) (info))

/* -- the client ---------------------------------------------------------- */

KNAR_EXPORT int snd_seq_open (snd_seq_t** handle, const char* name, int streams, int mode)
{
    snd_seq_t* seq = calloc (1, sizeof (snd_seq_t));

    if (seq == NULL)
        return -ENOMEM;

    if (pipe2 (seq->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        const int error = errno;
        free (seq);
        return -error;
    }

    strcpy (seq->name, "client");
    *handle = seq;
    return 0;
}

KNAR_EXPORT int snd_seq_close (snd_seq_t* seq)
{
    close (seq->pipe[0]);
    close (seq->pipe[1]);
    free (seq);
    return 0;
}

KNAR_EXPORT int snd_seq_client_id (snd_seq_t* seq) { return ownClient; }

KNAR_EXPORT int snd_seq_set_client_name (snd_seq_t* seq, const char* name)
{
    strncpy (seq->name, name, sizeof (seq->name) - 1);
    return 0;
}

KNAR_EXPORT int snd_seq_poll_descriptors_count (snd_seq_t* seq, short events)
{
    return 1;
}

KNAR_EXPORT int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events)
{
    if (space < 1)
        return 0;

    pfds[0].fd = seq->pipe[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}

/* -- the client information ---------------------------------------------- */

KNAR_EXPORT size_t snd_seq_client_info_sizeof (void) { return sizeof (StandInInfo); }
KNAR_EXPORT int snd_seq_client_info_get_client (const snd_seq_client_info_t* info) { return CONST_INFO (info)->client; }
KNAR_EXPORT const char* snd_seq_client_info_get_name (snd_seq_client_info_t* info) { return INFO (info)->name; }
KNAR_EXPORT void snd_seq_client_info_set_client (snd_seq_client_info_t* info, int client)
{ INFO (info)->client = client; }

KNAR_EXPORT int snd_seq_get_any_client_info (snd_seq_t* seq, int client, snd_seq_client_info_t* info)
{
    if (client != ownClient)
        return -ENOENT;

    INFO (info)->client = client;
    strcpy (INFO (info)->name, seq->name);
    return 0;
}

/* No client but Qtractor to list. */
KNAR_EXPORT int snd_seq_query_next_client (snd_seq_t* seq, snd_seq_client_info_t* info)
{
    return -ENOENT;
}

/* -- ports --------------------------------------------------------------- */

KNAR_EXPORT int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    return seq->nextPort++;
}

KNAR_EXPORT int snd_seq_delete_simple_port (snd_seq_t* seq, int port) { return 0; }

KNAR_EXPORT size_t snd_seq_port_info_sizeof (void) { return sizeof (StandInInfo); }
KNAR_EXPORT unsigned int snd_seq_port_info_get_capability (const snd_seq_port_info_t* info)
{ return CONST_INFO (info)->capability; }
KNAR_EXPORT const char* snd_seq_port_info_get_name (const snd_seq_port_info_t* info) { return CONST_INFO (info)->name; }
KNAR_EXPORT int snd_seq_port_info_get_port (const snd_seq_port_info_t* info) { return CONST_INFO (info)->port; }
KNAR_EXPORT void snd_seq_port_info_set_client (snd_seq_port_info_t* info, int client) { INFO (info)->client = client; }
KNAR_EXPORT void snd_seq_port_info_set_port (snd_seq_port_info_t* info, int port) { INFO (info)->port = port; }
KNAR_EXPORT void snd_seq_port_info_set_timestamp_queue (snd_seq_port_info_t* info, int queue) { }
KNAR_EXPORT void snd_seq_port_info_set_timestamp_real (snd_seq_port_info_t* info, int realtime) { }
KNAR_EXPORT void snd_seq_port_info_set_timestamping (snd_seq_port_info_t* info, int enable) { }

KNAR_EXPORT int snd_seq_get_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    if (port < 0 || port >= seq->nextPort)
        return -ENOENT;

    INFO (info)->client = ownClient;
    INFO (info)->port = port;
    return 0;
}

KNAR_EXPORT int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info)
{
    return client == ownClient ? snd_seq_get_port_info (seq, port, info) : -ENOENT;
}

KNAR_EXPORT int snd_seq_set_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    return port >= 0 && port < seq->nextPort ? 0 : -ENOENT;
}

/* No client's port to list. */
KNAR_EXPORT int snd_seq_query_next_port (snd_seq_t* seq, snd_seq_port_info_t* info)
{
    return -ENOENT;
}

/* -- subscriptions: none to make, none to list ---------------------------- */

KNAR_EXPORT size_t snd_seq_port_subscribe_sizeof (void) { return sizeof (StandInInfo); }
KNAR_EXPORT void snd_seq_port_subscribe_set_dest (snd_seq_port_subscribe_t* info, const snd_seq_addr_t* addr)
{ INFO (info)->addr = *addr; }
KNAR_EXPORT void snd_seq_port_subscribe_set_sender (snd_seq_port_subscribe_t* info, const snd_seq_addr_t* addr)
{ INFO (info)->addr = *addr; }
KNAR_EXPORT int snd_seq_subscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { return -ENOENT; }
KNAR_EXPORT int snd_seq_unsubscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { return -ENOENT; }

KNAR_EXPORT size_t snd_seq_query_subscribe_sizeof (void) { return sizeof (StandInInfo); }
KNAR_EXPORT const snd_seq_addr_t* snd_seq_query_subscribe_get_addr (const snd_seq_query_subscribe_t* info)
{ return &CONST_INFO (info)->addr; }
KNAR_EXPORT int snd_seq_query_subscribe_get_index (const snd_seq_query_subscribe_t* info)
{ return CONST_INFO (info)->index; }
KNAR_EXPORT void snd_seq_query_subscribe_set_index (snd_seq_query_subscribe_t* info, int index)
{ INFO (info)->index = index; }
KNAR_EXPORT void snd_seq_query_subscribe_set_root (snd_seq_query_subscribe_t* info, const snd_seq_addr_t* addr)
{ INFO (info)->addr = *addr; }
KNAR_EXPORT void snd_seq_query_subscribe_set_type (snd_seq_query_subscribe_t* info, snd_seq_query_subs_type_t type) { }

KNAR_EXPORT int snd_seq_query_port_subscribers (snd_seq_t* seq, snd_seq_query_subscribe_t* subs)
{
    return -ENOENT;
}

/* -- events: taken and dropped; none arrives ------------------------------ */

KNAR_EXPORT int snd_seq_event_output (snd_seq_t* seq, snd_seq_event_t* ev) { return 0; }
KNAR_EXPORT int snd_seq_event_output_direct (snd_seq_t* seq, snd_seq_event_t* ev)
{ return (int) sizeof (snd_seq_event_t); }
KNAR_EXPORT int snd_seq_drain_output (snd_seq_t* seq) { return 0; }
KNAR_EXPORT int snd_seq_drop_output (snd_seq_t* seq) { return 0; }
KNAR_EXPORT int snd_seq_drop_input (snd_seq_t* seq) { return 0; }
KNAR_EXPORT int snd_seq_free_event (snd_seq_event_t* ev) { return 0; }
KNAR_EXPORT int snd_seq_event_input_pending (snd_seq_t* seq, int fetch) { return 0; }

KNAR_EXPORT int snd_seq_event_input (snd_seq_t* seq, snd_seq_event_t** ev)
{
    *ev = NULL;
    return -EAGAIN;
}

KNAR_EXPORT size_t snd_seq_remove_events_sizeof (void) { return sizeof (StandInInfo); }
KNAR_EXPORT void snd_seq_remove_events_set_channel (snd_seq_remove_events_t* info, int channel) { }
KNAR_EXPORT void snd_seq_remove_events_set_condition (snd_seq_remove_events_t* info, unsigned int flags) { }
KNAR_EXPORT void snd_seq_remove_events_set_queue (snd_seq_remove_events_t* info, int queue) { }
KNAR_EXPORT void snd_seq_remove_events_set_tag (snd_seq_remove_events_t* info, int tag) { }
KNAR_EXPORT void snd_seq_remove_events_set_time (snd_seq_remove_events_t* info, const snd_seq_timestamp_t* time) { }
KNAR_EXPORT int snd_seq_remove_events (snd_seq_t* seq, snd_seq_remove_events_t* info) { return 0; }

/* -- the queue: one, standing at its start -------------------------------- */

KNAR_EXPORT int snd_seq_alloc_queue (snd_seq_t* seq) { return 0; }
KNAR_EXPORT int snd_seq_free_queue (snd_seq_t* seq, int q) { return 0; }

KNAR_EXPORT int snd_seq_control_queue (snd_seq_t* seq, int q, int type, int value, snd_seq_event_t* ev)
{
    return 0;
}

KNAR_EXPORT size_t snd_seq_queue_status_sizeof (void) { return sizeof (StandInInfo); }
KNAR_EXPORT snd_seq_tick_time_t snd_seq_queue_status_get_tick_time (const snd_seq_queue_status_t* info) { return 0; }

KNAR_EXPORT int snd_seq_get_queue_status (snd_seq_t* seq, int q, snd_seq_queue_status_t* status)
{
    return 0;
}

KNAR_EXPORT size_t snd_seq_queue_tempo_sizeof (void) { return sizeof (StandInInfo); }
KNAR_EXPORT unsigned int snd_seq_queue_tempo_get_skew (const snd_seq_queue_tempo_t* info)
{ return CONST_INFO (info)->skew; }
KNAR_EXPORT unsigned int snd_seq_queue_tempo_get_skew_base (const snd_seq_queue_tempo_t* info) { return skewBase; }
KNAR_EXPORT void snd_seq_queue_tempo_set_ppq (snd_seq_queue_tempo_t* info, int ppq) { }
KNAR_EXPORT void snd_seq_queue_tempo_set_skew (snd_seq_queue_tempo_t* info, unsigned int skew)
{ INFO (info)->skew = skew; }
KNAR_EXPORT void snd_seq_queue_tempo_set_tempo (snd_seq_queue_tempo_t* info, unsigned int tempo) { }

KNAR_EXPORT int snd_seq_get_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo)
{
    INFO (tempo)->skew = skewBase;
    return 0;
}

KNAR_EXPORT int snd_seq_set_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo) { return 0; }

KNAR_EXPORT size_t snd_seq_queue_timer_sizeof (void) { return sizeof (StandInInfo); }
KNAR_EXPORT void snd_seq_queue_timer_set_id (snd_seq_queue_timer_t* info, const snd_timer_id_t* id) { }
KNAR_EXPORT void snd_seq_queue_timer_set_type (snd_seq_queue_timer_t* info, snd_seq_queue_timer_type_t type) { }
KNAR_EXPORT int snd_seq_set_queue_timer (snd_seq_t* seq, int q, snd_seq_queue_timer_t* timer) { return 0; }
