// The default character of the tests: what a bot's own file leaves out.
skill 1
{
	0 "Default"
	1 "female"
	9 99
	10 0.25
}

skill 4
{
	0 "Default"
	9 44
	10 0.75
}

skill 5
{
	0 "Default"
	9 55
}
