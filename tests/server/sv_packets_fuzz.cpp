// Fuzzes the server's connectionless packets: getstatus, getinfo, getchallenge, connect with its
// Huffman-coded userinfo, the remote console (whose password is "fuzzpass", with the commands that
// would end the program or the level taken away) and sequenced packets from unknown senders, with
// their rate limits per sender.
// Input: packets, each a control byte and a 2-byte little-endian length, then that many bytes.
// The control byte's low two bits pick the sender (a remote address, a LAN one, loopback, a
// second remote port); bit 2 makes the bytes a connect packet's userinfo, coded as a client codes
// it, with the challenge the server last gave added when bit 3 is set; bit 4 sends the bytes as
// they are, without the four 0xff bytes; bit 5 runs a server frame after the packet.
// Seeds: tests/server/sv_packets_fuzz.seeds.
#include "tests/server/sv_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Run([] { SVF_Start("sv_packets_fuzz"); });
    netadr_t senders[4] = {SVF_Adr(203, 0, 113, 5, 27960), SVF_Adr(192, 168, 1, 20, 27961), {},
                           SVF_Adr(203, 0, 113, 5, 27999)};
    senders[2].type = NA_LOOPBACK;
    int challenge = 0;
    while (size >= 3) {
        int control = data[0];
        size_t len = data[1] | data[2] << 8;
        data += 3;
        size -= 3;
        if (len > size) len = size;
        std::string bytes((const char *)data, len);
        data += len;
        size -= len;

        std::string packet;
        if (control & 4) {
            if (control & 8) bytes += "\\challenge\\" + std::to_string(challenge);
            packet = SVF_ConnectPacket(bytes);
        } else if (control & 16) {
            packet = bytes;
        } else {
            packet = std::string(4, '\xff') + bytes;
        }
        Fuzz_Run([&] { SVF_Deliver(senders[control & 3], packet.data(), packet.size()); });
        int given = SVF_TakeChallenge();
        if (given) challenge = given;
        if (control & 32) {
            svs.time += 100;
            Fuzz_Run([] { SV_SendClientMessages(); });
            Sys_NetStubTakePackets();
        }
        if (!com_sv_running->integer) Fuzz_Run([] { SVF_Start("sv_packets_fuzz"); });
    }
    SVF_FreeClients();  // the next input meets an empty server again
    Sys_StubTakeOutput();
    return 0;
}
