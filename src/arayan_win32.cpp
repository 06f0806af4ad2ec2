// The caller on Windows: the process that owns the client's end of the
// connection, from the system's TCP table with owning processes, and that
// process's Remote Desktop session. Every session of a terminal server (and
// every user of fast user switching) has its own; the agent serves its own.
#include "arayan.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <winternl.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "metin_win32.h"

namespace arayan {

namespace {

/// The session of a process, as ProcessIdToSessionId gives it; it needs a
/// right to query the process, which another user's processes do not grant.
/// The system's process list holds every process's session for any caller
/// (as Task Manager shows it), so a refused query is answered from there.
std::optional<std::uint32_t> oturumu(std::uint32_t pid, std::string* hata) {
  DWORD oturum = 0;
  if (::ProcessIdToSessionId(pid, &oturum)) return oturum;
  const DWORD kod = ::GetLastError();
  std::vector<unsigned char> liste(256 * 1024);
  for (int deneme = 0; deneme < 4; ++deneme) {
    ULONG gereken = 0;
    const NTSTATUS s = ::NtQuerySystemInformation(SystemProcessInformation, liste.data(),
                                                  static_cast<ULONG>(liste.size()), &gereken);
    if (s == static_cast<NTSTATUS>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH: it grew
      liste.resize(std::max<std::size_t>(gereken, liste.size()) * 2);
      continue;
    }
    if (s < 0) break;
    for (std::size_t konum = 0;;) {
      const auto* p = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(liste.data() + konum);
      if (reinterpret_cast<std::uintptr_t>(p->UniqueProcessId) == pid) return p->SessionId;
      if (p->NextEntryOffset == 0) break;
      konum += p->NextEntryOffset;
    }
    break;
  }
  if (hata) *hata = "ProcessIdToSessionId: " + metin::sistemMesaji(kod);
  return std::nullopt;
}

}  // namespace

Sonuc arayaniBul(Uc istemci, Uc ajan) {
  // The agent's own session does not change while it runs.
  static const std::optional<DWORD> kendi = []() -> std::optional<DWORD> {
    DWORD o = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &o)) return std::nullopt;
    return o;
  }();
  if (!kendi) return {Kim::belirsiz, "ajanin oturumu bilinmiyor", true};
  if (istemci.port == 0) return {Kim::belirsiz, "baglantinin uclari bilinmiyor"};
  // Once the table has shown that it names no owners, it is not read again:
  // under Wine, which names none, a read with a few hundred connections open
  // takes half a second. One read at a time, so that connections arriving
  // together wait for that answer rather than each read the table.
  static std::atomic<bool> sahipsiz{false};
  static std::mutex okuma;
  if (sahipsiz) return {Kim::belirsiz, "sistem baglantilarin sahiplerini bildirmiyor", true};
  std::lock_guard kilit(okuma);
  if (sahipsiz) return {Kim::belirsiz, "sistem baglantilarin sahiplerini bildirmiyor", true};

  // The table of established and other non-listening IPv4 connections with
  // their owners; it may grow between the call that sizes it and the next.
  std::vector<unsigned char> tampon(16 * 1024);
  DWORD hata = ERROR_INSUFFICIENT_BUFFER;
  for (int deneme = 0; deneme < 4 && hata == ERROR_INSUFFICIENT_BUFFER; ++deneme) {
    DWORD boy = static_cast<DWORD>(tampon.size());
    hata = ::GetExtendedTcpTable(tampon.data(), &boy, FALSE, AF_INET,
                                 TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (hata == ERROR_INSUFFICIENT_BUFFER) tampon.resize(static_cast<std::size_t>(boy) * 2);
  }
  if (hata != NO_ERROR) return {Kim::belirsiz, "GetExtendedTcpTable: " + metin::sistemMesaji(hata)};

  const auto* tablo = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(tampon.data());
  std::vector<TcpSatiri> satirlar;
  satirlar.reserve(tablo->dwNumEntries);
  for (DWORD i = 0; i < tablo->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& r = tablo->table[i];
    // Addresses and ports in network byte order, a port in the low 16 bits.
    satirlar.push_back({{::ntohl(r.dwLocalAddr), ::ntohs(static_cast<u_short>(r.dwLocalPort))},
                        {::ntohl(r.dwRemoteAddr), ::ntohs(static_cast<u_short>(r.dwRemotePort))},
                        r.dwOwningPid});
  }
  // Process 0 is the idle process, which owns no connection: a table that
  // does not know the owner names it.
  const Tablo t{satirlar, 0u, "oturum", "surec"};
  Sonuc s = tablodanKarar(t, istemci, ajan, *kendi, oturumu);
  if (s.kalici) sahipsiz = true;
  return s;
}

}  // namespace arayan
