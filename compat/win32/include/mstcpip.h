#pragma once

// The TCP control codes and records of the Windows TCP/IP stack that the links use.

#include <winsock2.h>

#include <cstddef>

struct tcp_keepalive
{
    ULONG onoff;
    ULONG keepalivetime;     // milliseconds of silence before the first probe
    ULONG keepaliveinterval; // milliseconds between probes
};

static_assert(sizeof(tcp_keepalive) == 12);

#define SIO_KEEPALIVE_VALS _WSAIOW(IOC_VENDOR, 4)
#define SIO_TCP_INFO _WSAIORW(IOC_VENDOR, 39)

static_assert(SIO_KEEPALIVE_VALS == 0x98000004u);
static_assert(SIO_TCP_INFO == 0xD8000027u);

typedef enum _TCPSTATE
{
    TCPSTATE_CLOSED,
    TCPSTATE_LISTEN,
    TCPSTATE_SYN_SENT,
    TCPSTATE_SYN_RCVD,
    TCPSTATE_ESTABLISHED,
    TCPSTATE_FIN_WAIT_1,
    TCPSTATE_FIN_WAIT_2,
    TCPSTATE_CLOSE_WAIT,
    TCPSTATE_CLOSING,
    TCPSTATE_LAST_ACK,
    TCPSTATE_TIME_WAIT,
    TCPSTATE_MAX
} TCPSTATE;

// What SIO_TCP_INFO returns for input version 0.
typedef struct _TCP_INFO_v0
{
    TCPSTATE State;
    ULONG Mss;
    ULONG64 ConnectionTimeMs;
    BOOLEAN TimestampsEnabled;
    ULONG RttUs;
    ULONG MinRttUs;
    ULONG BytesInFlight;
    ULONG Cwnd; // bytes
    ULONG SndWnd;
    ULONG RcvWnd;
    ULONG RcvBuf;
    ULONG64 BytesOut;
    ULONG64 BytesIn;
    ULONG BytesReordered;
    ULONG BytesRetrans;
    ULONG FastRetrans;
    ULONG DupAcksIn;
    ULONG TimeoutEpisodes;
    UCHAR SynRetrans;
} TCP_INFO_v0, *PTCP_INFO_v0;

static_assert(sizeof(TCPSTATE) == 4);
static_assert(sizeof(TCP_INFO_v0) == 88);
static_assert(offsetof(TCP_INFO_v0, RttUs) == 20);
static_assert(offsetof(TCP_INFO_v0, BytesInFlight) == 28);
static_assert(offsetof(TCP_INFO_v0, Cwnd) == 32);
static_assert(offsetof(TCP_INFO_v0, BytesOut) == 48);
static_assert(offsetof(TCP_INFO_v0, BytesRetrans) == 68);
static_assert(offsetof(TCP_INFO_v0, SynRetrans) == 84);
