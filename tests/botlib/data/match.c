// Match templates of the chat tests: chat lines and a server print with optional full stop.
#define MSG_CHAT 1
#define MSG_ENTERGAME 2
#define CONTEXT_NORMAL 1

CONTEXT_NORMAL
{
	0, " says: ", 1 = (MSG_CHAT, 0);
	0, " entered the game" | " joined", "." | "" = (MSG_ENTERGAME, 1);
}
