// The test bot's weapon weights: a weapon counts only with ammunition for it.
#include "inv.h"

weight "Shotgun"
{
	switch(INVENTORY_SHOTGUN)
	{
		case 1: return 0;
		default:
		{
			switch(INVENTORY_SHELLS)
			{
				case 1: return 0;
				default: return 70;
			}
		}
	}
}

weight "Rocket Launcher"
{
	switch(INVENTORY_ROCKETLAUNCHER)
	{
		case 1: return 0;
		default:
		{
			switch(INVENTORY_ROCKETS)
			{
				case 1: return 0;
				case 10: return 80;
				default: return 100;
			}
		}
	}
}
