// Item weights of the tests: nested switches over the inventory, balance ranges, a constant.
#include "inv.h"

#define W_HEALTH 40

weight "item_health"
{
	switch(INVENTORY_HEALTH)
	{
		case 50: return balance(W_HEALTH, 30, 50);
		case 100:
		{
			switch(INVENTORY_ARMOR)
			{
				case 10: return 30;
				default: return 10;
			}
		}
		default: return 0;
	}
}

weight "item_armor" return balance(20, 10, 30);

weight "item_rockets"
{
	switch(INVENTORY_ROCKETS)
	{
		case 10: return 25;
		case 20: return 15;
		default: return 5;
	}
}
