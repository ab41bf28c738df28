// inventory entries of the test bot files
#define INVENTORY_ARMOR 1
#define INVENTORY_SHOTGUN 4
#define INVENTORY_ROCKETLAUNCHER 7
#define INVENTORY_SHELLS 14
#define INVENTORY_ROCKETS 17
#define INVENTORY_HEALTH 29
