// Random strings of the chat tests: a greeting that names a variable, and one nested string.
random_hello = {
	"hello";
}

random_greeting = {
	"hi ", 0;
}

random_nested = {
	random_hello, " there";
}
