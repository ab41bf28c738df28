// Reply chats of the chat tests: a greeting that must not name the bot, and a reply to the bot's
// name that uses the matched speaker.
["hello", !name] = 5
{
	random_greeting, "!";
}

[(0, " says: ", 1), name] = 3
{
	"what do you want, ", 0, "?";
}
