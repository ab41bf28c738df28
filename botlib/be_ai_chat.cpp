// Chat states: the table of 64 handles, each state's console message queue on the heap shared by
// all states, the sending of the pending chat message, and the set-up and shut-down of the whole
// chat AI with its shared files.
#include "botlib/be_ai_chat.h"
#include "botlib/be_aas_funcs.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

#include <limits.h>
#include <string.h>

// Keeps the chat states, the console messages queued on them and the one pending chat message of
// each. Console message records move between a shared free list and the states' queues: queueing
// takes one, BotNextConsoleMessage copies the oldest without removing it, and
// BotRemoveConsoleMessage gives it back. A pending message stays in its state until BotEnterChat
// or BotGetChatMessage uses and clears it. BotSetupChatAI has to run before messages can be
// queued, because it builds the heap.
#define DEFAULT_MAX_MESSAGES 1024

static bot_chatstate_t *botchatstates[MAX_CHATSTATES + 1];  // slot 0 is never used

// The console message heap: one block of level memory, all records on one free list.
static bot_consolemessage_t *consolemessageheap;
// Null before set-up and also while every record is in some queue.
static bot_consolemessage_t *freeconsolemessages;

float BotChatTime(void) { return AAS_Time(); }

// == states

bot_chatstate_t *BotChatStateFromHandle(int handle) {
    if (handle <= 0 || handle > MAX_CHATSTATES) {
        botimport.Print(PL_FATAL, "chat state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botchatstates[handle]) {
        botimport.Print(PL_FATAL, "invalid chat state %d\n", handle);
        return nullptr;
    }
    return botchatstates[handle];
}

int BotAllocChatState(void) {
    for (int i = 1; i <= MAX_CHATSTATES; i++) {
        if (botchatstates[i]) continue;
        // Cleared memory is a valid empty state: no messages, nothing pending, client 0 and
        // CHAT_GENDERLESS. If the allocation fails the slot stays null and therefore free.
        botchatstates[i] = (bot_chatstate_t *)BotGetClearedMemory(sizeof(bot_chatstate_t));
        return botchatstates[i] ? i : 0;
    }
    return 0;
}

// The queue is emptied before the state is freed, because its records belong to the shared heap
// and would otherwise be lost to the other states.
void BotFreeChatState(int handle) {
    bot_chatstate_t *cs = BotChatStateFromHandle(handle);
    if (!cs) return;
    BotReleaseChatData(cs);
    while (cs->firstmessage) BotRemoveConsoleMessage(handle, cs->firstmessage->handle);
    BotFreeMemory(cs);
    botchatstates[handle] = nullptr;
}

// == console messages

static void InitConsoleMessageHeap(void) {
    // Drops the heap of an earlier set-up. No state may still hold messages here, as their queues
    // point into this block.
    BotFreeMemory(consolemessageheap);
    consolemessageheap = freeconsolemessages = nullptr;
    // A heap without a record has no free list, and one whose size does not fit in an allocation
    // would wrap: both take the default.
    float value = LibVarCreateValue("max_messages", "1024");
    int max = DEFAULT_MAX_MESSAGES;
    // The upper bound keeps max times the record size within an int. A fraction is cut, so 12.7
    // gives 12 records, and a value that is no number fails the test.
    if (value >= 1 && value <= (float)(INT_MAX / (int)sizeof(bot_consolemessage_t))) max = (int)value;
    consolemessageheap =
        (bot_consolemessage_t *)BotGetClearedHunkMemory(max * (int)sizeof(bot_consolemessage_t));
    // The free list stays null then, and each attempt to queue reports an empty heap.
    if (!consolemessageheap) return;
    for (int i = 0; i < max; i++) {
        consolemessageheap[i].prev = i > 0 ? &consolemessageheap[i - 1] : nullptr;
        consolemessageheap[i].next = i < max - 1 ? &consolemessageheap[i + 1] : nullptr;
    }
    freeconsolemessages = consolemessageheap;
}

// Takes the head of the free list. The record still has its old links and contents, which the
// caller must overwrite.
static bot_consolemessage_t *AllocConsoleMessage(void) {
    bot_consolemessage_t *m = freeconsolemessages;
    if (m) {
        freeconsolemessages = m->next;
        if (freeconsolemessages) freeconsolemessages->prev = nullptr;
    }
    return m;
}

static void FreeConsoleMessage(bot_consolemessage_t *m) {
    m->prev = nullptr;
    // This overwrites the link to the next queued message, so the record has to be out of its
    // queue before it comes here.
    m->next = freeconsolemessages;
    if (freeconsolemessages) freeconsolemessages->prev = m;
    freeconsolemessages = m;
}

void BotQueueConsoleMessage(int chatstate, int type, const char *message) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs) return;
    // Taken before the counter moves, so a message that finds no record uses up no handle.
    bot_consolemessage_t *m = AllocConsoleMessage();
    if (!m) {
        botimport.Print(PL_ERROR, "empty console message heap\n");
        return;
    }
    cs->handle++;
    // After 8192 the count starts again at 1. Handle 0 is not given out, because
    // BotNextConsoleMessage returns 0 for an empty queue.
    if (cs->handle <= 0 || cs->handle > MAX_CONSOLEHANDLE) cs->handle = 1;
    m->handle = cs->handle;
    m->time = BotChatTime();
    m->type = type;
    V_strncpyz(m->message, message ? message : "", MAX_MESSAGE_SIZE);
    m->next = nullptr;
    // Appended at the tail, which keeps the queue oldest first.
    m->prev = cs->lastmessage;
    if (cs->lastmessage) cs->lastmessage->next = m;
    else cs->firstmessage = m;
    cs->lastmessage = m;
    cs->numconsolemessages++;
}

void BotRemoveConsoleMessage(int chatstate, int handle) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs) return;
    for (bot_consolemessage_t *m = cs->firstmessage; m; m = m->next) {
        if (m->handle != handle) continue;
        // A missing neighbour means the record was an end of the queue, so that end moves instead.
        // Removing the only message sets both ends to null.
        if (m->next) m->next->prev = m->prev;
        else cs->lastmessage = m->prev;
        if (m->prev) m->prev->next = m->next;
        else cs->firstmessage = m->next;
        FreeConsoleMessage(m);
        cs->numconsolemessages--;
        // The walk cannot go on: m->next now leads into the free list.
        return;
    }
}

// The message stays queued, so the caller must remove it by the returned handle or it gets the
// same one again. The links are not copied, as they mean nothing outside the library.
int BotNextConsoleMessage(int chatstate, bot_consolemessage_t *cm) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs || !cs->firstmessage) return 0;
    bot_consolemessage_t *first = cs->firstmessage;
    cm->handle = first->handle;
    cm->time = first->time;
    cm->type = first->type;
    V_strncpyz(cm->message, first->message, MAX_MESSAGE_SIZE);
    return cm->handle;
}

int BotNumConsoleMessages(int chatstate) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    return cs ? cs->numconsolemessages : 0;
}

// == the pending chat message

// Each tilde is removed and the scan goes on at the next place, so of two adjacent tildes one stays.
void BotStripTildes(char *message) {
    for (int i = 0; message[i]; i++) {
        // The extra byte moves the terminator along. In "a~~b" the first tilde goes, the second
        // slides into its place, and the scan has already moved past it.
        if (message[i] == '~') memmove(&message[i], &message[i + 1], strlen(&message[i + 1]) + 1);
    }
}

// Tildes still count here, since they are stripped only on sending or fetching: "~hi~" has length
// 4, though 2 characters go out.
int BotChatLength(int chatstate) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    return cs ? (int)strlen(cs->chatmessage) : 0;
}

// The target of a tell comes from the game module: a number outside the clients names no one.
void BotEnterChat(int chatstate, int clientto, int sendto) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs || !cs->chatmessage[0]) return;
    BotStripTildes(cs->chatmessage);
    if (LibVarGetValue("bot_testichat")) {
        botimport.Print(PL_MESSAGE, "%s\n", cs->chatmessage);
    } else {
        // The 32 extra bytes hold the command word; the longest, "tell " with a ten-digit client
        // and a space, takes 16.
        char command[MAX_MESSAGE_SIZE + 32];
        if (sendto == CHAT_TEAM) {
            Com_sprintf(command, sizeof(command), "say_team %s", cs->chatmessage);
        } else if (sendto == CHAT_TELL) {
            if (clientto < 0 || clientto >= botlibglobals.maxclients) {
                botimport.Print(PL_ERROR, "BotEnterChat: client %d out of range\n", clientto);
                // An empty command marks that there is nothing to send.
                command[0] = 0;
            } else {
                Com_sprintf(command, sizeof(command), "tell %d %s", clientto, cs->chatmessage);
            }
        } else {
            // Any other sendto value speaks to everyone.
            Com_sprintf(command, sizeof(command), "say %s", cs->chatmessage);
        }
        if (command[0]) BotActionCommand(cs->client, command);
    }
    // Cleared in test mode and after a refused tell as well, so the message is not left over for
    // the next call.
    cs->chatmessage[0] = 0;
}

void BotGetChatMessage(int chatstate, char *buf, int size) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs) return;
    BotStripTildes(cs->chatmessage);
    // Without room nothing is copied, yet the message is still used up below.
    if (size > 0) V_strncpyz(buf, cs->chatmessage, size);
    cs->chatmessage[0] = 0;
}

void BotSetChatGender(int chatstate, int gender) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs) return;
    cs->gender = gender == CHAT_GENDERFEMALE || gender == CHAT_GENDERMALE ? gender : CHAT_GENDERLESS;
}

// Commands go out for this client: a number outside the library's clients is refused.
void BotSetChatName(int chatstate, const char *name, int client) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs) return;
    if (client < 0 || client >= botlibglobals.maxclients) {
        botimport.Print(PL_ERROR, "BotSetChatName: client %d out of range\n", client);
        // A refused client leaves the earlier client and name as they were.
        return;
    }
    cs->client = client;
    memset(cs->name, 0, sizeof(cs->name));
    V_strncpyz(cs->name, name ? name : "", sizeof(cs->name));
}

// == set-up and shut-down

int BotSetupChatAI(void) {
    botsynonyms = BotReadSynonymFile(LibVarCreateString("synfile", "syn.c"));
    botrandomstrings = BotReadRandomStringFile(LibVarCreateString("rndfile", "rnd.c"));
    botmatchtemplates = BotReadMatchFile(LibVarCreateString("matchfile", "match.c"));
    // With nochat set botreplychats is not assigned here. The results of the file reads are not
    // tested: set-up reports success without them.
    if (!LibVarCreateValue("nochat", "0")) botreplychats = BotReadReplyChatFile(LibVarCreateString("rchatfile", "rchat.c"));
    InitConsoleMessageHeap();
    return BLR_OK;
}

// States go first, because freeing them puts queued messages back on the heap and their chat data
// may belong to the cache freed next.
void BotShutdownChatAI(void) {
    for (int i = 1; i <= MAX_CHATSTATES; i++) {
        if (botchatstates[i]) BotFreeChatState(i);
    }
    BotFreeChatCache();
    BotFreeMemory(consolemessageheap);
    // The next set-up frees this pointer again, so it must not keep the old address.
    consolemessageheap = freeconsolemessages = nullptr;
    BotReleaseMatchTemplates(botmatchtemplates);
    botmatchtemplates = nullptr;
    BotFreeMemory(botrandomstrings);
    botrandomstrings = nullptr;
    BotFreeMemory(botsynonyms);
    botsynonyms = nullptr;
    BotReleaseReplyChats(botreplychats);
    botreplychats = nullptr;
}
