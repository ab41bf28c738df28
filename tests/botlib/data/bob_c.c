// The initial chats of the test bot "bob"; a second chat in the file is skipped.
chat "other"
{
	type "game_enter"
	{
		"not mine";
	}
}

chat "bob"
{
	type "game_enter"
	{
		"hello all";
		"hi ", 0, "~";
		random_nested;
	}
	type "death"
	{
		"ouch";
	}
}
