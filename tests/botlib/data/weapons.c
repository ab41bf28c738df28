// The test game's weapons: a shotgun and a rocket launcher with their projectiles.
#include "inv.h"

#define WP_SHOTGUN 3
#define WP_ROCKETLAUNCHER 5

projectileinfo
{
	name "shotgunpellet"
	damage 10
	damagetype 1
}

projectileinfo
{
	name "rocket"
	model "models/ammo/rocket.md3"
	flags 2
	damage 100
	radius 120
	push 1.5
}

weaponinfo
{
	name "Shotgun"
	number WP_SHOTGUN
	projectile "shotgunpellet"
	numprojectiles 11
	hspread 10
	vspread 10
	offset {0, 0, 0}
	ammoindex INVENTORY_SHELLS
}

weaponinfo
{
	name "Rocket Launcher"
	number WP_ROCKETLAUNCHER
	projectile "rocket"
	speed 900
	recoil {1, 2, 3}
	ammoindex INVENTORY_ROCKETS
	reload 0.8
}
