// The chat AI: chat states with their console message queues, the text tools, synonyms and random
// strings, match templates, initial and reply chats. The records the game module receives are held
// to their layouts; the rest is shared between the chat files (be_ai_chat*.cpp) only.
#pragma once

#include "botlib/botlib.h"
#include "botlib/l_precomp.h"

#define MAX_MESSAGE_SIZE BOT_MESSAGE_SIZE  // every chat text, terminator included
#define MAX_CHATTYPE_NAME 32
#define MAX_MATCHVARIABLES 8
#define MAX_CHATSTATES 64      // handles 1 .. 64
#define MAX_CONSOLEHANDLE 8192  // console message handles 1 .. 8192 per state
#define MAX_CONTEXTLEVELS 32    // nested synonym contexts, of which 31 can be open
#define MAX_EXPANSIONS 10       // passes of one chat message expansion
#define MAX_ICHATCACHE 64

#define ESCAPE_CHAR 0x01  // opens and closes the references inside an encoded chat message

#define CHAT_GENDERLESS 0
#define CHAT_GENDERFEMALE 1
#define CHAT_GENDERMALE 2

#define CHAT_ALL 0
#define CHAT_TEAM 1
#define CHAT_TELL 2

// == records handed to the game module

typedef struct bot_consolemessage_s {
    int handle;  // 1 .. MAX_CONSOLEHANDLE
    float time;  // library time when queued
    int type;    // the game module's own
    char message[MAX_MESSAGE_SIZE];
    struct bot_consolemessage_s *prev, *next;  // inside the library only
} bot_consolemessage_t;
static_assert(sizeof(bot_consolemessage_t) == BOT_CONSOLEMESSAGE_SIZE, "bot_consolemessage_t is shared with game modules");

typedef struct bot_matchvariable_s {
    signed char offset;  // into the match string; below 0 the variable is not set
    int length;
} bot_matchvariable_t;

typedef struct bot_match_s {
    char string[MAX_MESSAGE_SIZE];
    int type;
    int subtype;
    bot_matchvariable_t variables[MAX_MATCHVARIABLES];
} bot_match_t;
static_assert(sizeof(bot_match_t) == BOT_MATCH_SIZE, "bot_match_t is shared with game modules");

// == synonyms and random strings (one block of level memory per file)

typedef struct bot_synonym_s {
    char *string;
    float weight;
    struct bot_synonym_s *next;
} bot_synonym_t;

typedef struct bot_synonymlist_s {
    int context;
    float totalweight;
    bot_synonym_t *firstsynonym;  // the normal form
    struct bot_synonymlist_s *next;
} bot_synonymlist_t;

typedef struct bot_randomstring_s {
    char *string;  // an encoded chat message
    struct bot_randomstring_s *next;
} bot_randomstring_t;

typedef struct bot_randomlist_s {
    char *string;  // the name
    int numstrings;
    bot_randomstring_t *firstrandomstring;  // newest first
    struct bot_randomlist_s *next;
} bot_randomlist_t;

// == match templates

#define MT_VARIABLE 1
#define MT_STRING 2

typedef struct bot_matchstring_s {
    char *string;
    struct bot_matchstring_s *next;
} bot_matchstring_t;

typedef struct bot_matchpiece_s {
    int type;  // MT_*
    bot_matchstring_t *firststring;  // the alternatives of a string piece, in file order
    int variable;  // 0 .. 7 for a variable piece
    struct bot_matchpiece_s *next;
} bot_matchpiece_t;

typedef struct bot_matchtemplate_s {
    int context;
    int type;
    int subtype;
    bot_matchpiece_t *first;
    struct bot_matchtemplate_s *next;
} bot_matchtemplate_t;

// == initial and reply chats

typedef struct bot_chatmessage_s {
    char *chatmessage;  // encoded
    float time;         // library time from which the line may be used again
    struct bot_chatmessage_s *next;
} bot_chatmessage_t;

typedef struct bot_chattype_s {
    char name[MAX_CHATTYPE_NAME];
    int numchatmessages;
    bot_chatmessage_t *firstchatmessage;  // newest first
    struct bot_chattype_s *next;
} bot_chattype_t;

typedef struct bot_chat_s {
    bot_chattype_t *types;  // newest first
} bot_chat_t;

#define RCKFL_AND 0x1
#define RCKFL_NOT 0x2
#define RCKFL_NAME 0x4
#define RCKFL_STRING 0x8
#define RCKFL_VARIABLES 0x10
#define RCKFL_BOTNAMES 0x20
#define RCKFL_GENDERFEMALE 0x40
#define RCKFL_GENDERMALE 0x80
#define RCKFL_GENDERLESS 0x100

typedef struct bot_replychatkey_s {
    int flags;  // RCKFL_*
    char *string;  // a plain string or the names of a name list joined by backslashes
    bot_matchpiece_t *match;
    struct bot_replychatkey_s *next;
} bot_replychatkey_t;

typedef struct bot_replychat_s {
    bot_replychatkey_t *keys;  // newest first
    float priority;
    int numchatmessages;
    bot_chatmessage_t *firstchatmessage;  // newest first
    struct bot_replychat_s *next;
} bot_replychat_t;

// == the chat state

typedef struct bot_chatstate_s {
    int gender;  // CHAT_GENDER*
    int client;  // commands go out for this client
    char name[32];
    char chatmessage[MAX_MESSAGE_SIZE];  // the pending message
    int handle;  // the last console message handle given
    bot_consolemessage_t *firstmessage, *lastmessage;  // oldest first
    int numconsolemessages;
    bot_chat_t *chat;  // initial chats, or none
    int ownchat;       // the chat data is the state's own, not the cache's
} bot_chatstate_t;

// == be_ai_chat.cpp: chat states, console messages, sending
bot_chatstate_t *BotChatStateFromHandle(int handle);
void BotStripTildes(char *message);
float BotChatTime(void);
int BotAllocChatState(void);
void BotFreeChatState(int handle);
void BotQueueConsoleMessage(int chatstate, int type, const char *message);
void BotRemoveConsoleMessage(int chatstate, int handle);
int BotNextConsoleMessage(int chatstate, bot_consolemessage_t *cm);
int BotNumConsoleMessages(int chatstate);
int BotChatLength(int chatstate);
void BotEnterChat(int chatstate, int clientto, int sendto);
void BotGetChatMessage(int chatstate, char *buf, int size);
void BotSetChatGender(int chatstate, int gender);
void BotSetChatName(int chatstate, const char *name, int client);

// == be_ai_chat_text.cpp: text tools, synonyms, random strings, expansion
int BotIsChatWhiteSpace(char c);
int StringContains(const char *str1, const char *str2, int casesensitive);
char *StringFindWord(char *str, const char *word, int casesensitive);
// Replaces the word wherever it stands as a word; a replacement that would take the text past
// MAX_MESSAGE_SIZE characters with its terminator is skipped.
void StringSwapWords(char *string, const char *word, const char *replacement);
void UnifyWhiteSpaces(char *string);
void BotNormalizeSynonyms(char *string, int context);
void BotVarySynonyms(char *string, int context);
void BotReplySynonyms(char *string, int context);
int BotReadChatMessage(precomp_source_t *source, char *chatmessagestring);
bot_synonymlist_t *BotReadSynonymFile(const char *filename);
bot_randomlist_t *BotReadRandomStringFile(const char *filename);
char *BotPickRandomString(const char *name);
int BotConstructChat(char *output, const char *message, int mcontext, bot_match_t *match, int vcontext,
                     int reply);
void BotExpandChatMessage(bot_chatstate_t *cs, const char *message, int mcontext, bot_match_t *match,
                          int vcontext, int reply);
typedef struct bot_stringlist_s {
    char *string;
    struct bot_stringlist_s *next;
} bot_stringlist_t;
bot_stringlist_t *BotCheckChatMessageIntegrety(const char *message, bot_stringlist_t *stringlist);
void BotFreeStringList(bot_stringlist_t *list);
extern bot_synonymlist_t *botsynonyms;        // from chat set-up to shut-down
extern bot_randomlist_t *botrandomstrings;

// The data of one bot file, measured by a first read and carved from a single block by a second.
typedef struct chat_block_s {
    char *base;  // none while measuring
    int size;    // measured, or carved so far
    int capacity;  // of the block, once made
} chat_block_t;
// A bot file through the precompiler from "botfiles"; one that cannot be opened is reported.
precomp_source_t *BotLoadChatSource(const char *filename);
// Opens the file for its first read (measuring) or its second (filling the block made from the
// first, from level memory with hunk set); none when the file or the block is not there.
precomp_source_t *ChatBlock_BeginPass(chat_block_t *block, int pass, const char *filename, int hunk);
// The next n bytes of the block (aligned), or none while measuring or when the file grew since.
void *ChatBlock_Take(chat_block_t *block, int n);
char *ChatBlock_String(chat_block_t *block, const char *string);

// == be_ai_chat_match.cpp: match templates and matching
int BotReadMatchPieces(precomp_source_t *source, const char *endtoken, bot_matchpiece_t **pieces);
void BotReleaseMatchPieces(bot_matchpiece_t *pieces);
int BotMatchPieces(bot_matchpiece_t *pieces, bot_match_t *match);
bot_matchtemplate_t *BotReadMatchFile(const char *filename);
void BotReleaseMatchTemplates(bot_matchtemplate_t *templates);
extern bot_matchtemplate_t *botmatchtemplates;
int BotFindMatch(const char *str, bot_match_t *match, int context);
void BotMatchVariable(bot_match_t *match, int variable, char *buf, int size);
// Appends text to the match string as the variable, cut to what the string can hold.
void BotMatchAppendVariable(bot_match_t *match, int variable, const char *text);

// == be_ai_chat_reply.cpp: initial and reply chats
bot_chat_t *BotReadInitialChat(const char *chatfile, const char *chatname);
void BotReleaseChatData(bot_chatstate_t *cs);
void BotFreeChatCache(void);
int BotLoadChatFile(int chatstate, const char *chatfile, const char *chatname);
char *BotPickInitialChatMessage(bot_chatstate_t *cs, const char *type);
int BotNumInitialChats(int chatstate, const char *type);
void BotInitialChat(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
                    const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
                    const char *var7);
int BotReplyChat(int chatstate, const char *message, int mcontext, int vcontext, const char *var0,
                 const char *var1, const char *var2, const char *var3, const char *var4, const char *var5,
                 const char *var6, const char *var7);
bot_replychat_t *BotReadReplyChatFile(const char *filename);
void BotCheckReplyChatKeys(precomp_source_t *source, bot_replychatkey_t *keys);
void BotReleaseReplyChats(bot_replychat_t *replychats);
extern bot_replychat_t *botreplychats;
