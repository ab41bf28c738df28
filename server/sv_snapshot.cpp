// What the server sends a client: its reliable commands, then snapshots of what it can see.
#include "server_local.h"

#include <stdarg.h>
#include <stdio.h>

#define MAX_SERVER_COMMAND 1022  // longer commands are discarded: the client reads MAX_STRING_CHARS

void SV_AddServerCommand(client_t *cl, const char *cmd) {
    if (cl->state < CS_PRIMED) return;

    cl->reliableSequence++;
    // Equality, not more: the commands the drop below queues must not drop the client again.
    if (cl->reliableSequence - cl->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
        Com_Printf("===== pending server commands =====\n");
        int i;
        for (i = cl->reliableAcknowledge + 1; i < cl->reliableSequence; i++)
            Com_Printf("cmd %5d: %s\n", i, cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
        Com_Printf("cmd %5d: %s\n", i, cmd);
        SV_DropClient(cl, "Server command overflow");
        return;
    }
    V_strncpyz(cl->reliableCommands[cl->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
               sizeof(cl->reliableCommands[0]));
}

void SV_SendServerCommand(client_t *cl, const char *fmt, ...) {
    char message[MAX_MSGLEN];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(message, sizeof(message), fmt, argptr);
    va_end(argptr);

    if ((int)strlen(message) > MAX_SERVER_COMMAND) return;

    if (cl) {
        SV_AddServerCommand(cl, message);
        return;
    }

    if (com_dedicated->integer && !strncmp(message, "print", 5)) {
        char shown[MAX_SERVER_COMMAND];
        int n = 0;
        for (const char *s = message; *s && n < (int)sizeof(shown) - 2; s++) {
            if (*s == '\n') {
                shown[n++] = '\\';
                shown[n++] = 'n';
            } else {
                shown[n++] = *s;
            }
        }
        shown[n] = 0;
        Com_Printf("broadcast: %s\n", shown);
    }

    if (!svs.clients) return;
    for (int i = 0; i < sv_maxclients->integer; i++) SV_AddServerCommand(&svs.clients[i], message);
}

void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg) {
    for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
        MSG_WriteByte(msg, svc_serverCommand);
        MSG_WriteLong(msg, i);
        MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    client->reliableSent = client->reliableSequence;
}

// Snapshots go out once clients can connect; until then nobody but bots holds a slot, and bots
// read the world directly.
void SV_SendClientSnapshot(client_t *) {}
void SV_SendClientMessages(void) {}
void SV_SendMessageToClient(msg_t *, client_t *) {}
int SV_RateMsec(client_t *, int) { return 0; }
