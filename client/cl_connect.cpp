// Getting from an address to an open channel: "connect", "reconnect" and "disconnect", the resend
// of the challenge and connect requests, every connectionless packet that reaches the client, the
// reliable command ring towards the server, and the small console commands around a connection
// ("rcon", "clientinfo", "configstrings", "setenv" and the rest).
#include "client.h"

#include "../server/server.h"

#include <stdlib.h>

// The built-in message-of-the-day host.
#define UPDATE_SERVER_NAME "update.vrell3.net"

// The address the last "rcon" went to: its "print" replies are accepted from there.
static netadr_t cl_rconTarget;

// == reliable commands

static void CL_QueueReliable(const char *cmd) {
    // The difference counts commands the server has not acknowledged yet. Once it reaches the ring
    // size, one more would overwrite a slot that may still have to be sent again, so the
    // connection is dropped instead; the code below relies on Com_Error not returning here.
    if (clc.reliableSequence - clc.reliableAcknowledge >= MAX_RELIABLE_COMMANDS) {
        Com_Error(ERR_DROP, "Client command overflow");
    }
    // The number goes up before the store, so reliableSequence names the newest command held, not
    // the next free slot. The mask works as a modulo only while MAX_RELIABLE_COMMANDS is a power
    // of two: with 64 slots, command 65 would land in slot 1.
    clc.reliableSequence++;
    V_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd, MAX_STRING_CHARS);
}

void CL_AddReliableCommand(const char *cmd) { CL_QueueReliable(cmd); }

void CL_ForwardCommandToServer(const char *string) {
    // This replaces the tokens of whatever command was being handled, so a caller can't go on
    // using its old Cmd_Argv values afterwards.
    Cmd_TokenizeString(string);
    const char *cmd = Cmd_Argv(0);
    if (cmd[0] == '-') return;  // the release half of a button the server does not know
    if (clc.demoplaying || cls.state < CONN_CONNECTED || cmd[0] == '+') {
        Com_Printf("Unknown command \"%s\"\n", cmd);
        return;
    }
    // With arguments the whole string is sent, so its quoting and spacing reach the server
    // untouched; a lone word is sent as the bare token, without any blanks around it.
    CL_AddReliableCommand(Cmd_Argc() > 1 ? string : cmd);
}

// The server's checksum verification answers to a two-letter word; it is made at run time so that
// the text is not lying in the program ready to be patched.
void CL_SendPureChecksums(void) {
    char word[3] = {'a', 'n', 0};
    word[0] += 2;
    word[1] += 2;
    char cMsg[MAX_INFO_VALUE];
    // The trailing space parts the server id from the checksum list that is appended next.
    Com_sprintf(cMsg, sizeof(cMsg), "%s %d ", word, cl.serverId);
    V_strcat(cMsg, sizeof(cMsg), FS_ReferencedPakPureChecksums());
    CL_QueueReliable(cMsg);
}

// == the handshake

static bool CL_FromServer(netadr_t from) { return NET_CompareBaseAdr(from, clc.serverAddress); }

// Polled while joining: each call sends at most one packet, and the state picks which.
// CONN_CONNECTING asks for a challenge, CONN_CHALLENGING sends the connect request with it. Lost
// packets need no handling of their own, since the same request goes out again after RESEND_TIME
// until a reply changes the state.
void CL_CheckForResend(void) {
    if (clc.demoplaying) return;
    if (cls.state != CONN_CONNECTING && cls.state != CONN_CHALLENGING) return;
    if (cls.realtime - clc.connectTime < RESEND_TIME) return;

    // Both states share this timer and counter. Code that wants the next request sent without
    // delay sets connectTime to -99999, which makes the elapsed time above far longer than the
    // interval.
    clc.connectTime = cls.realtime;
    clc.connectPacketCount++;

    if (cls.state == CONN_CONNECTING) {
        NET_OutOfBandPrint(NS_CLIENT, clc.serverAddress, "getchallenge");
        return;
    }

    // The three handshake keys are written into a local copy, so they do not become part of the
    // user info cvars.
    char info[MAX_INFO_STRING];
    V_strncpyz(info, Cvar_InfoString(CVAR_USERINFO), sizeof(info));
    Info_SetValueForKey(info, "protocol", va("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(info, "vport", va("%i", net_vport->integer));
    Info_SetValueForKey(info, "challenge", va("%i", clc.challenge));

    // The 16 spare bytes cover the text around the info string: nine characters for the word,
    // space and opening quote, one for the closing quote and one for the terminator.
    char data[MAX_INFO_STRING + 16];
    Com_sprintf(data, sizeof(data), "connect \"%s\"", info);
    NET_OutOfBandData(NS_CLIENT, clc.serverAddress, (const byte *)data, (int)strlen(data));
    // the server has the user info from the request: no "userinfo" command follows
    cvar_changedFlags &= ~CVAR_USERINFO;
}

static void CL_DisconnectPacket(netadr_t from) {
    if (cls.state < CONN_CONNECTING) return;
    // Unlike the handshake checks, which use the base address, this one compares the port as well:
    // another program on the server's host can't end the connection.
    if (!NET_CompareAdr(from, clc.netchan.remoteAddress)) return;
    // the channel's own peer says it is gone: no need to wait for the time-out
    Com_Printf("Server disconnected for unknown reason\n");
    V_strncpyz(com_errorMessage, "Server disconnected for unknown reason\n", sizeof(com_errorMessage));
    Cvar_Set("com_errorMessage", com_errorMessage);
    CL_Disconnect(true);
}

// A reply counts only if it comes from the address CL_RequestMotd resolved and repeats the
// challenge stored there; both are compared before anything is kept, and a mismatch is dropped
// without a message.
static void CL_MotdPacket(netadr_t from) {
    if (!NET_CompareAdr(from, cls.updateServer)) return;
    const char *info = Cmd_Argv(1);
    if (strcmp(Info_ValueForKey(info, "challenge"), cls.updateChallenge)) return;
    V_strncpyz(cls.updateInfoString, info, sizeof(cls.updateInfoString));
    Cvar_Set("cl_motdString", Info_ValueForKey(info, "motd"));
}

// Reads the first line of the packet into the command tokens and picks a handler by its first
// word. Handlers take their arguments from Cmd_Argv, while those given msg go on reading after
// that line, so the marker and the line must be consumed first.
void CL_ConnectionlessPacket(netadr_t from, msg_t *msg) {
    MSG_BeginReadingOOB(msg);
    // Skips the four-byte marker that sets connectionless packets apart from channel traffic.
    MSG_ReadLong(msg);
    const char *line = MSG_ReadStringLine(msg);
    Cmd_TokenizeString(line);
    const char *c = Cmd_Argv(0);
    Com_DPrintf("CL packet %s: %s\n", NET_AdrToString(from), c);

    if (!V_stricmp(c, "challengeResponse")) {
        // The request is resent until answered, so a second response can arrive after the first
        // has moved the state on. Dropping it keeps the challenge already in use.
        if (cls.state != CONN_CONNECTING) {
            Com_Printf("Unwanted challenge response received.  Ignored.\n");
            return;
        }
        // only the host that was asked may answer: anyone else would learn the connect request
        // with its password
        if (!CL_FromServer(from)) {
            Com_Printf("challengeResponse from a different address.  Ignored.\n");
            return;
        }
        clc.challenge = atoi(Cmd_Argv(1));
        cls.state = CONN_CHALLENGING;
        clc.connectPacketCount = 0;
        // Makes the connect request due at once: at realtime 5000 the elapsed time comes to 104999
        // ms, so the next CL_CheckForResend sends it instead of waiting out the interval.
        clc.connectTime = -99999;
        clc.serverAddress = from;  // the reply may come from another port
        Com_DPrintf("challengeResponse: %d\n", clc.challenge);
        return;
    }

    if (!V_stricmp(c, "connectResponse")) {
        // The server may answer several resent connect requests. Setting the channel up again for
        // a repeat would reset the sequence numbers of a connection already running.
        if (cls.state >= CONN_CONNECTED) {
            Com_Printf("Dup connect received.  Ignored.\n");
            return;
        }
        if (cls.state != CONN_CHALLENGING) {
            Com_Printf("connectResponse packet while not connecting.  Ignored.\n");
            return;
        }
        if (!CL_FromServer(from)) {
            Com_Printf("connectResponse from a different address.  Ignored.\n");
            // NET_AdrToString returns a shared static buffer, so the first result is copied; two
            // calls in one print would show the same address twice.
            char expected[64];
            V_strncpyz(expected, NET_AdrToString(clc.serverAddress), sizeof(expected));
            Com_Printf("%s should have been %s\n", NET_AdrToString(from), expected);
            return;
        }
        // The channel is bound to the address this reply came from, port included, since the check
        // above compared the host alone.
        Netchan_Setup(NS_CLIENT, &clc.netchan, from, net_vport->integer);
        cls.state = CONN_CONNECTED;
        clc.lastPacketSentTime = -9999;
        return;
    }

    if (!V_stricmp(c, "infoResponse")) {
        CL_ServerInfoPacket(from, msg);
        return;
    }
    if (!V_stricmp(c, "statusResponse")) {
        CL_ServerStatusResponse(from, msg);
        return;
    }
    if (!V_stricmp(c, "disconnect")) {
        CL_DisconnectPacket(from);
        return;
    }
    if (!V_stricmp(c, "echo")) {
        // The received text is passed as an argument, never as the format, so percent signs in it
        // are sent back as plain characters.
        NET_OutOfBandPrint(NS_CLIENT, from, "%s", Cmd_Argv(1));
        return;
    }
    if (!V_stricmp(c, "motd")) {
        CL_MotdPacket(from);
        return;
    }
    if (!V_stricmp(c, "print")) {
        // refusals of the server being joined and replies to "rcon"; nobody else may put text on
        // the connect screen
        bool fromServer = cls.state >= CONN_CONNECTING && CL_FromServer(from);
        // The server's address counts only from CONN_CONNECTING on, because an old one can linger
        // in clc after leaving. The two type tests rule out an rcon target that was never set,
        // which the address compare should not get to see.
        if (!fromServer && !(cl_rconTarget.type != NA_BAD && cl_rconTarget.type != NA_BOT &&
                             NET_CompareBaseAdr(from, cl_rconTarget))) {
            Com_DPrintf("print from %s ignored\n", NET_AdrToString(from));
            return;
        }
        const char *s = MSG_ReadString(msg);
        V_strncpyz(clc.serverMessage, s, sizeof(clc.serverMessage));
        Com_Printf("%s", s);
        return;
    }
    // Only the 18 letters of the word are compared, because the list data can follow them directly
    // with no space, making the first token longer than the word. It is also the one test here
    // that minds upper and lower case.
    if (!strncmp(c, "getserversResponse", 18)) {
        CL_ServersResponsePacket(from, msg);
        return;
    }
    Com_DPrintf("Unknown connectionless packet command.\n");
}

// == message of the day

void CL_RequestMotd(void) {
    if (!cl_motd->integer) return;
    Com_Printf("Resolving %s\n", UPDATE_SERVER_NAME);
    if (!NET_StringToAdr(UPDATE_SERVER_NAME, &cls.updateServer)) {
        Com_Printf("Couldn't resolve address\n");
        return;
    }
    cls.updateServer.port = NET_PortFromHost(PORT_UPDATE);
    Com_Printf("%s resolved to %i.%i.%i.%i:%i\n", UPDATE_SERVER_NAME, cls.updateServer.ip[0], cls.updateServer.ip[1],
               cls.updateServer.ip[2], cls.updateServer.ip[3], PORT_UPDATE);

    int r1 = rand(), r2 = rand();
    // rand may yield as few as 15 bits, so one result is shifted into the upper half and the clock
    // is mixed in. The number is kept as text because CL_MotdPacket compares it as text.
    Com_sprintf(cls.updateChallenge, sizeof(cls.updateChallenge), "%i", ((r1 << 16) ^ r2) ^ Com_Milliseconds());
    char info[MAX_INFO_STRING];
    // Info_SetValueForKey adds to the string it is given, so the buffer has to start out empty.
    info[0] = 0;
    Info_SetValueForKey(info, "challenge", cls.updateChallenge);
    Info_SetValueForKey(info, "renderer", cls.glconfig.renderer_string);
    Info_SetValueForKey(info, "version", Cvar_VariableString("version"));
    NET_OutOfBandPrint(NS_CLIENT, cls.updateServer, "getmotd \"%s\"\n", info);
}

// == console commands

static void CL_Connect_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: connect [server]\n");
        return;
    }
    // The argument is copied because the shutdown and disconnect calls below may tokenize other
    // commands, while the name is needed up to the last line.
    char server[MAX_OSPATH];
    V_strncpyz(server, Cmd_Argv(1), sizeof(server));

    Cvar_Set("ui_singlePlayerActive", "0");
    CL_RequestMotd();
    clc.serverMessage[0] = 0;

    if (com_sv_running->integer && !strcmp(server, "localhost")) SV_Shutdown("Server quit");
    // a running local server stops before the client leaves it
    Cvar_Set("sv_killserver", "1");
    // The cvar does nothing until a server frame looks at it, so one frame of zero length is run
    // here, ahead of CL_Disconnect.
    SV_Frame(0);

    CL_Disconnect(true);
    Con_Close();

    V_strncpyz(cls.servername, server, sizeof(cls.servername));
    if (!NET_StringToAdr(cls.servername, &clc.serverAddress)) {
        Com_Printf("Bad server address\n");
        cls.state = CONN_DISCONNECTED;
        return;
    }
    // Port 0 means the typed address named none. The default is filled in before the text below is
    // made, so "host" and "host" with the default port give the same GUID input.
    if (clc.serverAddress.port == 0) clc.serverAddress.port = NET_PortFromHost(PORT_SERVER);

    char resolved[64];
    Com_sprintf(resolved, sizeof(resolved), "%i.%i.%i.%i:%i", clc.serverAddress.ip[0], clc.serverAddress.ip[1],
                clc.serverAddress.ip[2], clc.serverAddress.ip[3], NET_PortToHost(clc.serverAddress.port));
    Com_Printf("%s resolved to %s\n", cls.servername, resolved);
    // With the cvar set, the resolved address and port go into the GUID, so each server is given a
    // different one; otherwise no server text is mixed in.
    if (cl_guidServerUniq->integer) {
        CL_UpdateGUID(resolved, (int)strlen(resolved));
    } else {
        CL_UpdateGUID(NULL, 0);
    }

    // A server in this same process needs no challenge, so the getchallenge step is skipped and
    // the connect request is the first thing sent.
    cls.state = NET_IsLocalAddress(clc.serverAddress) ? CONN_CHALLENGING : CONN_CONNECTING;
    cls.keyCatchers = 0;
    clc.connectTime = -99999;
    clc.connectPacketCount = 0;
    Cvar_Set("cl_currentServerAddress", server);
}

static void CL_Reconnect_f(void) {
    if (!cls.servername[0] || !strcmp(cls.servername, "localhost")) {
        Com_Printf("Can't reconnect to localhost.\n");
        return;
    }
    Cvar_Set("ui_singlePlayerActive", "0");
    // The command is queued rather than run here, so the whole of CL_Connect_f, including the
    // shutdown of the old connection, happens when the command buffer reaches it.
    Cbuf_AddText(va("connect %s\n", cls.servername));
}

static void CL_Disconnect_f(void) {
    SCR_StopCinematic();
    // Set before Com_Error, which leaves this function for good; anything placed after that call
    // would not run.
    Cvar_Set("ui_singlePlayerActive", "0");
    if (cls.state != CONN_DISCONNECTED && cls.state != CONN_CINEMATIC) {
        Com_Error(ERR_DISCONNECT, "Disconnected from server");
    }
}

static void CL_Rcon_f(void) {
    if (!rconPassword->string[0]) {
        Com_Printf("You must set 'rconpassword' before\nissuing an rcon command.\n");
        return;
    }
    char message[MAX_STRING_CHARS];
    // Four 255 bytes mark the packet as connectionless. They are written by hand because
    // NET_SendPacket sends the bytes as they are, and the terminator after them lets V_strcat
    // append.
    message[0] = message[1] = message[2] = message[3] = (char)255;
    message[4] = 0;
    V_strcat(message, sizeof(message), "rcon ");
    V_strcat(message, sizeof(message), rconPassword->string);
    V_strcat(message, sizeof(message), " ");
    const char *typed = Cmd_Cmd();
    // Five characters, "rcon" and a space, are cut from the raw line, so quotes in the rest
    // survive: "rcon status" leaves "status". A bare "rcon" has only four, and the test keeps the
    // pointer from passing its end.
    V_strcat(message, sizeof(message), strlen(typed) > 5 ? typed + 5 : "");

    netadr_t to;
    if (cls.state >= CONN_CONNECTED) {
        to = clc.netchan.remoteAddress;
    } else {
        if (!rconAddress->string[0]) {
            Com_Printf("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
            return;
        }
        if (!NET_StringToAdr(rconAddress->string, &to)) {
            Com_Printf("Bad server address\n");
            return;
        }
        if (to.port == 0) to.port = NET_PortFromHost(PORT_SERVER);
    }
    // Remembered before sending, so that the print branch of CL_ConnectionlessPacket accepts the
    // answer even when the target is not the server being played on.
    cl_rconTarget = to;
    NET_SendPacket(NS_CLIENT, (int)strlen(message) + 1, message, to);
}

static void CL_Configstrings_f(void) {
    if (cls.state != CONN_ACTIVE) {
        Com_Printf("Not connected to a server.\n");
        return;
    }
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        // Offset 0 stands for a string that is not set, so those indexes are left out.
        int ofs = cl.gameState.stringOffsets[i];
        if (ofs) Com_Printf("%4i: %s\n", i, cl.gameState.stringData + ofs);
    }
}

static void CL_Clientinfo_f(void) {
    Com_Printf("--------- Client Information ---------\n");
    Com_Printf("state: %i\n", cls.state);
    Com_Printf("Server: %s\n", cls.servername);
    Com_Printf("User info settings:\n");
    // the password is the user's secret: its value is never shown
    char info[MAX_INFO_STRING];
    V_strncpyz(info, Cvar_InfoString(CVAR_USERINFO), sizeof(info));
    // The mask has a fixed eight characters, so it does not give away the length either. Only the
    // local copy changes, and an unset password is not shown as if there were one.
    if (Info_ValueForKey(info, "password")[0]) Info_SetValueForKey(info, "password", "********");
    Info_Print(info);
    Com_Printf("--------------------------------------\n");
}

static void CL_OpenedPK3List_f(void) { Com_Printf("Opened PK3 Names: %s\n", FS_LoadedPakNames()); }
static void CL_ReferencedPK3List_f(void) { Com_Printf("Referenced PK3 Names: %s\n", FS_ReferencedPakNames()); }

static void CL_Model_f(void) {
    if (Cmd_Argc() >= 2 && Cmd_Argv(1)[0]) {
        Cvar_Set("model", Cmd_Argv(1));
        Cvar_Set("headmodel", Cmd_Argv(1));
        return;
    }
    char name[256];
    Cvar_VariableStringBuffer("model", name, sizeof(name));
    Com_Printf("model is set to %s\n", name);
}

static void CL_Setenv_f(void) {
    int argc = Cmd_Argc();
    if (argc < 2) return;
    if (argc > 2) {
        char buffer[MAX_STRING_CHARS];
        V_strncpyz(buffer, Cmd_Argv(1), sizeof(buffer));
        V_strcat(buffer, sizeof(buffer), "=");
        for (int i = 2; i < argc; i++) {
            V_strcat(buffer, sizeof(buffer), Cmd_Argv(i));
            V_strcat(buffer, sizeof(buffer), " ");
        }
        // putenv keeps the pointer: the entry lives in the zone for the rest of the process
        putenv(Z_CopyString(buffer));
        return;
    }
    const char *env = getenv(Cmd_Argv(1));
    if (env) {
        Com_Printf("%s=%s\n", Cmd_Argv(1), env);
    } else {
        Com_Printf("%s undefined\n", Cmd_Argv(1));
    }
}

static void CL_ShowIP_f(void) { NET_PrintLocalAddresses(); }

// Both the init and the shutdown function walk this table, so a command added here is registered
// and removed without further edits.
static const struct {
    const char *name;
    xcommand_t function;
} cl_connectCommands[] = {
    {"configstrings", CL_Configstrings_f},
    {"clientinfo", CL_Clientinfo_f},
    {"disconnect", CL_Disconnect_f},
    {"connect", CL_Connect_f},
    {"reconnect", CL_Reconnect_f},
    {"rcon", CL_Rcon_f},
    {"setenv", CL_Setenv_f},
    {"showip", CL_ShowIP_f},
    {"fs_openedList", CL_OpenedPK3List_f},
    {"fs_referencedList", CL_ReferencedPK3List_f},
    {"model", CL_Model_f},
};

void CL_InitConnectCommands(void) {
    for (const auto &c : cl_connectCommands) Cmd_AddCommand(c.name, c.function);
    memset(&cl_rconTarget, 0, sizeof(cl_rconTarget));
}

void CL_ShutdownConnectCommands(void) {
    for (const auto &c : cl_connectCommands) Cmd_RemoveCommand(c.name);
}
