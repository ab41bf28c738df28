// Synonyms of the chat tests: a general context and a nested one.
#define CONTEXT_NORMAL 1
#define CONTEXT_NEARBYITEM 2

CONTEXT_NORMAL
{
	[("you", 1), ("u", 1)]
	[("hello", 1), ("hi", 1), ("hey", 0)]
	CONTEXT_NEARBYITEM
	{
		[("red armor", 1), ("ra", 1)]
	}
}
