// Memory of the bot library: every block comes from the host through the import record, with a
// guard word in front that tells dynamic blocks (freed one by one) from level blocks (never freed).
#pragma once

void *BotGetMemory(int size);
void *BotGetClearedMemory(int size);
void *BotGetHunkMemory(int size);
void *BotGetClearedHunkMemory(int size);
void BotFreeMemory(void *ptr);
int BotAvailableMemory(void);
