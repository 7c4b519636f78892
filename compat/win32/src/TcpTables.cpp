// The TCP listener tables from the host's own: /proc/net/tcp and tcp6 give each socket's local
// address, state and inode, and the processes' descriptors tell who holds that inode.

#include "Failures.h"

#include <iphlpapi.h>
#include <winerror.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace compat {
namespace {

// The kernel's state number of a listening socket.
constexpr unsigned kHostListen = 0x0A;
constexpr size_t kSpareRows = 16;

struct Listener
{
    std::array<uint32_t, 4> address{}; // as the words lie in memory: network byte order
    uint16_t port = 0;
    unsigned long inode = 0;
};

// The rows of a /proc/net table in the listening state. An address is printed as 32-bit words
// of its bytes in memory order, each word in hexadecimal.
std::vector<Listener> hostListeners(const char* file, size_t words)
{
    std::vector<Listener> listeners;
    std::ifstream table(file);
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        Listener row;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid
            >> timeout >> row.inode;
        const size_t colon = local.find(':');
        if (!fields || colon != words * 8 || std::stoul(state, nullptr, 16) != kHostListen)
            continue;
        for (size_t i = 0; i < words; ++i)
            row.address[i] = uint32_t(std::stoul(local.substr(i * 8, 8), nullptr, 16));
        row.port = uint16_t(std::stoul(local.substr(colon + 1), nullptr, 16));
        listeners.push_back(row);
    }
    return listeners;
}

// The first process, by id, that holds each of the inodes; those nobody visibly holds are left
// out.
std::map<unsigned long, DWORD> holders(const std::vector<Listener>& listeners)
{
    std::map<unsigned long, DWORD> found;
    for (const Listener& listener : listeners)
        found.emplace(listener.inode, 0);
    std::vector<DWORD> ids;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(entry->d_name, &end, 10);
            if (*end == 0 && id != 0)
                ids.push_back(DWORD(id));
        }
        closedir(proc);
    }
    std::ranges::sort(ids);
    for (const DWORD id : ids) {
        const std::string folder = "/proc/" + std::to_string(id) + "/fd";
        DIR* descriptors = opendir(folder.c_str());
        if (descriptors == nullptr)
            continue;
        while (const dirent* entry = readdir(descriptors)) {
            std::array<char, 64> target{};
            const std::string path = folder + "/" + entry->d_name;
            const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
            unsigned long inode = 0;
            if (length <= 0 || std::sscanf(target.data(), "socket:[%lu]", &inode) != 1)
                continue;
            const auto held = found.find(inode);
            if (held != found.end() && held->second == 0)
                held->second = id;
        }
        closedir(descriptors);
    }
    return found;
}

uint32_t networkPort(uint16_t port)
{
    const std::array<uint8_t, 2> bytes = {uint8_t(port >> 8), uint8_t(port)};
    uint16_t inMemory = 0;
    std::memcpy(&inMemory, bytes.data(), sizeof(inMemory));
    return inMemory;
}

template <typename Table, typename Row>
DWORD answer(PVOID table, PDWORD size, BOOL order, const std::vector<Listener>& listeners,
             Row (*rowOf)(const Listener&, DWORD))
{
    const auto bytesFor = [](size_t rows) {
        return DWORD(offsetof(Table, table) + std::max<size_t>(rows, 1) * sizeof(Row));
    };
    if (table == nullptr || *size < bytesFor(listeners.size())) {
        // The host's table changes with every program that listens; room for a few more rows
        // lets the caller's second call find it grown a little.
        *size = bytesFor(listeners.size() + kSpareRows);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::vector<Listener> rows = listeners;
    if (order != FALSE) {
        std::ranges::sort(rows, [](const Listener& a, const Listener& b) {
            const auto key = [](const Listener& l) {
                std::array<uint8_t, 16> bytes{};
                std::memcpy(bytes.data(), l.address.data(), bytes.size());
                return std::pair(bytes, l.port);
            };
            return key(a) < key(b);
        });
    }
    const std::map<unsigned long, DWORD> owners = holders(rows);
    auto* out = static_cast<Table*>(table);
    out->dwNumEntries = DWORD(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        out->table[i] = rowOf(rows[i], owners.at(rows[i].inode));
    return ERROR_SUCCESS;
}

MIB_TCPROW_OWNER_PID rowOf4(const Listener& listener, DWORD owner)
{
    return {MIB_TCP_STATE_LISTEN, listener.address[0], networkPort(listener.port), 0, 0, owner};
}

MIB_TCP6ROW_OWNER_PID rowOf6(const Listener& listener, DWORD owner)
{
    MIB_TCP6ROW_OWNER_PID row{};
    std::memcpy(row.ucLocalAddr, listener.address.data(), sizeof(row.ucLocalAddr));
    row.dwLocalPort = networkPort(listener.port);
    row.dwState = MIB_TCP_STATE_LISTEN;
    row.dwOwningPid = owner;
    return row;
}

} // namespace
} // namespace compat

DWORD WINAPI GetExtendedTcpTable(PVOID table, PDWORD size, BOOL order, ULONG family,
                                 TCP_TABLE_CLASS tableClass, ULONG reserved)
{
    using namespace compat;
    if (const std::optional<DWORD> error = injectedFailure("GetExtendedTcpTable"))
        return *error;
    if (size == nullptr || tableClass != TCP_TABLE_OWNER_PID_LISTENER || reserved != 0)
        return ERROR_INVALID_PARAMETER;
    if (family == AF_INET)
        return answer<MIB_TCPTABLE_OWNER_PID>(table, size, order,
                                              hostListeners("/proc/net/tcp", 1), &rowOf4);
    if (family == AF_INET6)
        return answer<MIB_TCP6TABLE_OWNER_PID>(table, size, order,
                                               hostListeners("/proc/net/tcp6", 4), &rowOf6);
    return ERROR_INVALID_PARAMETER;
}
