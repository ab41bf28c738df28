// The game module's bot system calls: everything from 200 up but the three the server answers
// itself (209 to 211). This is the one place that hands them on: 200 and 201 to SV_BotLibSetup and
// SV_BotLibShutdown, the rest to the library's table in argument order. Every module address is
// checked against the size of what the library reads or writes there before the library sees it;
// optional texts and arrays of no elements may be 0.
#include "server/server_local.h"

#include "botlib/botlib.h"
#include "botlib/l_precomp.h"

// Says whether a system call number belongs to the bot system. The four ranges include both their
// ends, and a number between two ranges gives false. It tests the number only: one inside a range
// but without a case below still counts as a bot call, and SV_BotLibSystemCall answers it with 0
// when it falls through to a default.
bool SV_IsBotLibCall(int32_t call) {
    return (call >= BOTLIB_SETUP && call <= BOTLIB_TEST) || (call >= BOTLIB_AAS_FIRST && call <= BOTLIB_AAS_LAST) ||
           (call >= BOTLIB_EA_FIRST && call <= BOTLIB_EA_LAST) || (call >= BOTLIB_AI_FIRST && call <= BOTLIB_AI_LAST);
}

// count elements of size bytes that the library fills or reads; with no elements the address may
// be anything the module owns, or 0.
static void *SV_BotArray(int call, int32_t vmAddr, int32_t count, int32_t size) {
    // A count of 0 or less is checked as an empty range, so the address may be 0 here. A positive
    // count goes through SV_GameMemory: with count 16 and size 4, 64 bytes from vmAddr must belong
    // to the module. The count itself is not changed, so the caller still hands the library the
    // number the module gave.
    if (count < 1) return VM_CheckRange(vmAddr, 0, size);
    return SV_GameMemory(call, vmAddr, count, size);
}

// For a single structure that must be there. A record the module may leave out goes through
// VM_CheckRange directly instead, as in BOTLIB_UPDATENTITY.
static void *SV_BotRecord(int call, int32_t vmAddr, int32_t size) { return SV_GameMemory(call, vmAddr, 1, size); }

// A text the library rewrites in place and may lengthen (synonyms): a whole message's room.
static char *SV_BotMessage(int call, int32_t vmAddr) {
    // This checks the text as it stands now and gives the pointer to return. It doesn't cover the
    // bytes beyond the terminator that a longer replacement would use.
    char *text = (char *)SV_GameText(call, vmAddr);
    // Called only for its check, so the result is dropped. Even a five-letter text needs
    // BOT_MESSAGE_SIZE bytes from its address on, because the rewritten text may grow past its
    // present end.
    SV_GameMemory(call, vmAddr, BOT_MESSAGE_SIZE, 1);
    return text;
}

// These macros read the locals call and args, so they work only in functions that use those two
// names. n counts from 1 for the module's first argument, as args[0] holds the call number. TEXT
// is for texts that must be given.
#define TEXT(n) SV_GameText(call, args[n])
#define OPTIONAL_TEXT(n) VM_ArgString(args[n])  // 0: the variable is not given
#define VECTOR(n) SV_GameVector(call, args[n])
// Arguments arrive as 32-bit integer words, floats included. The word has to be read as a float's
// bits: 1.0 arrives as 0x3F800000, and an ordinary conversion would turn that into 1065353216.0.
#define FLOAT(n) V_WordFloat(args[n])
#define RECORD(n, size) SV_BotRecord(call, args[n], size)
// The module passes no length for an inventory, so a full BOT_INVENTORY_SIZE integers must lie at
// the address, however few of them matter to the call.
#define INVENTORY(n) (int *)SV_GameMemory(call, args[n], BOT_INVENTORY_SIZE, sizeof(int32_t))

// Answers the navigation calls. Where the library function yields no value the case returns 0, and
// so does a number without a case. The macros run while the argument list is built, so the
// addresses are checked before the library function starts, but C++ doesn't fix the order among
// them: no check may rely on another having run first.
static int32_t SV_BotNavigationCall(const aas_export_t *aas, int call, int32_t *args) {
    switch (call) {
    case BOTLIB_AAS_ENABLE_ROUTING_AREA: return aas->AAS_EnableRoutingArea(args[1], args[2]);
    // args[4] serves twice, as the element count for the check and as the limit given to the
    // library. The two must stay the same argument, or the library could write more area numbers
    // than were checked.
    case BOTLIB_AAS_BBOX_AREAS:
        return aas->AAS_BBoxAreas(VECTOR(1), VECTOR(2), (int *)SV_BotArray(call, args[3], args[4], sizeof(int32_t)),
                                  args[4]);
    // The size comes from a constant, not from sizeof on the structure, so BOT_AREAINFO_SIZE has
    // to follow the library's structure whenever that changes. The same holds for the other
    // BOT_..._SIZE records.
    case BOTLIB_AAS_AREA_INFO: return aas->AAS_AreaInfo(args[1], (struct aas_areainfo_s *)RECORD(2, BOT_AREAINFO_SIZE));
    case BOTLIB_AAS_ENTITY_INFO:
        aas->AAS_EntityInfo(args[1], (aas_entityinfo_t *)RECORD(2, sizeof(aas_entityinfo_t)));
        return 0;
    case BOTLIB_AAS_INITIALIZED: return aas->AAS_Initialized();
    case BOTLIB_AAS_PRESENCE_TYPE_BOUNDING_BOX: aas->AAS_PresenceTypeBoundingBox(args[1], VECTOR(2), VECTOR(3)); return 0;
    // The float goes back as its bits in an integer word. Returning it directly would convert it,
    // and a time of 12.75 would reach the module as the integer 12.
    case BOTLIB_AAS_TIME: return V_FloatWord(aas->AAS_Time());
    case BOTLIB_AAS_POINT_AREA_NUM: return aas->AAS_PointAreaNum(VECTOR(1));
    // Both arrays share the count in args[5]. With 10, the area array needs 40 bytes and the
    // points, three floats apiece, 120. The points use VM_CheckRange because their address may be
    // 0 even with a positive count, which SV_BotArray would not let through. A negative count is
    // checked as 0 elements but reaches the library unchanged.
    case BOTLIB_AAS_TRACE_AREAS:
        // the entry points are optional
        return aas->AAS_TraceAreas(VECTOR(1), VECTOR(2), (int *)SV_BotArray(call, args[3], args[5], sizeof(int32_t)),
                                   (vec3_t *)VM_CheckRange(args[4], args[5] > 0 ? args[5] : 0, sizeof(vec3_t)), args[5]);
    case BOTLIB_AAS_POINT_CONTENTS: return aas->AAS_PointContents(VECTOR(1));
    case BOTLIB_AAS_NEXT_BSP_ENTITY: return aas->AAS_NextBSPEntity(args[1]);
    // The value is written to a buffer whose length the module states in args[4]. That length is
    // used for the check and again as the library's limit, so both speak of the same bytes.
    case BOTLIB_AAS_VALUE_FOR_BSP_EPAIR_KEY:
        return aas->AAS_ValueForBSPEpairKey(args[1], TEXT(2), SV_GameBuffer(call, args[3], args[4]), args[4]);
    case BOTLIB_AAS_VECTOR_FOR_BSP_EPAIR_KEY: return aas->AAS_VectorForBSPEpairKey(args[1], TEXT(2), VECTOR(3));
    case BOTLIB_AAS_FLOAT_FOR_BSP_EPAIR_KEY:
        return aas->AAS_FloatForBSPEpairKey(args[1], TEXT(2), (float *)RECORD(3, sizeof(float)));
    case BOTLIB_AAS_INT_FOR_BSP_EPAIR_KEY:
        return aas->AAS_IntForBSPEpairKey(args[1], TEXT(2), (int *)RECORD(3, sizeof(int32_t)));
    case BOTLIB_AAS_AREA_REACHABILITY: return aas->AAS_AreaReachability(args[1]);
    case BOTLIB_AAS_TRAVEL_TIME_TO_GOAL_AREA:
        return aas->AAS_TravelTimeToGoalArea(args[1], VECTOR(2), args[3], args[4]);
    case BOTLIB_AAS_SWIMMING: return aas->AAS_Swimming(VECTOR(1));
    // The longest argument list here, up to args[13]. Words 1, 3, 6 and 7 are addresses and 10 is
    // a float; the others pass as integers. A changed position must be changed in the macro index
    // too, since the compiler can't tell one word from another.
    case BOTLIB_AAS_PREDICT_CLIENT_MOVEMENT:
        return aas->AAS_PredictClientMovement((struct aas_clientmove_s *)RECORD(1, BOT_CLIENTMOVE_SIZE), args[2],
                                              VECTOR(3), args[4], args[5], VECTOR(6), VECTOR(7), args[8], args[9],
                                              FLOAT(10), args[11], args[12], args[13]);
    // args[7] is the number of goals there is room for, so the check covers args[7] times
    // BOT_ALTROUTEGOAL_SIZE bytes. With 0 goals the address may be 0.
    case BOTLIB_AAS_ALTERNATIVE_ROUTE_GOALS:
        return aas->AAS_AlternativeRouteGoals(
            VECTOR(1), args[2], VECTOR(3), args[4], args[5],
            (struct aas_altroutegoal_s *)SV_BotArray(call, args[6], args[7], BOT_ALTROUTEGOAL_SIZE), args[7], args[8]);
    case BOTLIB_AAS_PREDICT_ROUTE:
        return aas->AAS_PredictRoute((struct aas_predictroute_s *)RECORD(1, BOT_PREDICTROUTE_SIZE), args[2], VECTOR(3),
                                     args[4], args[5], args[6], args[7], args[8], args[9], args[10], args[11]);
    case BOTLIB_AAS_POINT_REACHABILITY_AREA_INDEX: return aas->AAS_PointReachabilityAreaIndex(VECTOR(1));
    default: return 0;
    }
}

// Passes a bot's actions to the library. None of them gives a result, so the cases break to the
// shared return of 0. What the bot has gathered is fetched by BOTLIB_EA_GET_INPUT, the one case
// here that has a record filled.
static int32_t SV_BotActionCall(const ea_export_t *ea, int call, int32_t *args) {
    // Read once before the switch, because the first argument is the client number in all these
    // calls.
    const int client = args[1];
    switch (call) {
    case BOTLIB_EA_SAY: ea->BotActionSay(client, TEXT(2)); break;
    case BOTLIB_EA_SAY_TEAM: ea->BotActionSayTeam(client, TEXT(2)); break;
    case BOTLIB_EA_COMMAND: ea->BotActionCommand(client, TEXT(2)); break;
    case BOTLIB_EA_SET_FLAGS: ea->BotActionSetFlags(client, args[2]); break;
    case BOTLIB_EA_FLAG_0X20000: ea->BotActionFlag0x20000(client); break;
    case BOTLIB_EA_FLAG_0X10000: ea->BotActionFlag0x10000(client); break;
    case BOTLIB_EA_ATTACK: ea->BotActionAttack(client); break;
    case BOTLIB_EA_FLAG_0X2: ea->BotActionFlag0x2(client); break;
    case BOTLIB_EA_FLAG_0X8: ea->BotActionFlag0x8(client); break;
    case BOTLIB_EA_CROUCH: ea->BotActionCrouch(client); break;
    case BOTLIB_EA_MOVE_UP: ea->BotActionMoveUp(client); break;
    case BOTLIB_EA_FLAG_0X100: ea->BotActionFlag0x100(client); break;
    case BOTLIB_EA_MOVE_FORWARD: ea->BotActionMoveForward(client); break;
    case BOTLIB_EA_FLAG_0X800: ea->BotActionFlag0x800(client); break;
    case BOTLIB_EA_FLAG_0X1000: ea->BotActionFlag0x1000(client); break;
    case BOTLIB_EA_FLAG_0X2000: ea->BotActionFlag0x2000(client); break;
    case BOTLIB_EA_SELECT_WEAPON: ea->BotActionSelectWeapon(client, args[2]); break;
    case BOTLIB_EA_JUMP: ea->BotActionJump(client); break;
    case BOTLIB_EA_DELAYED_JUMP: ea->BotActionDelayedJump(client); break;
    case BOTLIB_EA_MOVE: ea->BotActionMove(client, VECTOR(2), FLOAT(3)); break;
    case BOTLIB_EA_VIEW: ea->BotActionView(client, VECTOR(2)); break;
    case BOTLIB_EA_END_REGULAR: ea->BotActionEndRegular(client, FLOAT(2)); break;
    case BOTLIB_EA_GET_INPUT:
        ea->BotActionGetInput(client, FLOAT(2), (struct bot_input_s *)RECORD(3, BOT_INPUT_SIZE));
        break;
    case BOTLIB_EA_RESET_INPUT: ea->BotActionResetInput(client); break;
    default: break;
    }
    return 0;
}

// Takes whatever SV_BotLibSystemCall has not claimed before it, so its default is the final
// answer, 0, for an unknown number. The cases differ in how they return: integers go back as they
// are, floats through V_FloatWord, and calls without a result give 0.
static int32_t SV_BotAICall(const ai_export_t *ai, int call, int32_t *args) {
// GOAL and MATCH serve this function only and are undefined at its end. Both demand a complete
// record, whether the library reads it or fills it.
#define GOAL(n) (struct bot_goal_s *)RECORD(n, BOT_GOAL_SIZE)
#define MATCH(n) (struct bot_match_s *)RECORD(n, BOT_MATCH_SIZE)
    switch (call) {
    // characters
    case BOTLIB_AI_LOAD_CHARACTER: return ai->BotLoadCharacter(TEXT(1), FLOAT(2));
    case BOTLIB_AI_FREE_CHARACTER: ai->BotFreeCharacter(args[1]); return 0;
    case BOTLIB_AI_CHARACTERISTIC_FLOAT: return V_FloatWord(ai->CharacteristicFloat(args[1], args[2]));
    // Both bounds arrive as float words and the result leaves as one, so three conversions are
    // needed here. The integer variant below passes its words straight through.
    case BOTLIB_AI_CHARACTERISTIC_BOUNDED_FLOAT:
        return V_FloatWord(ai->CharacteristicBoundedFloat(args[1], args[2], FLOAT(3), FLOAT(4)));
    case BOTLIB_AI_CHARACTERISTIC_INTEGER: return ai->CharacteristicInteger(args[1], args[2]);
    case BOTLIB_AI_CHARACTERISTIC_BOUNDED_INTEGER: return ai->CharacteristicBoundedInteger(args[1], args[2], args[3], args[4]);
    case BOTLIB_AI_CHARACTERISTIC_STRING:
        ai->CharacteristicString(args[1], args[2], SV_GameBuffer(call, args[3], args[4]), args[4]);
        return 0;
    // chat
    case BOTLIB_AI_ALLOC_CHAT_STATE: return ai->BotAllocChatState();
    case BOTLIB_AI_FREE_CHAT_STATE: ai->BotFreeChatState(args[1]); return 0;
    case BOTLIB_AI_QUEUE_CONSOLE_MESSAGE: ai->BotQueueConsoleMessage(args[1], args[2], TEXT(3)); return 0;
    case BOTLIB_AI_REMOVE_CONSOLE_MESSAGE: ai->BotRemoveConsoleMessage(args[1], args[2]); return 0;
    case BOTLIB_AI_NEXT_CONSOLE_MESSAGE:
        return ai->BotNextConsoleMessage(args[1], (struct bot_consolemessage_s *)RECORD(2, BOT_CONSOLEMESSAGE_SIZE));
    case BOTLIB_AI_NUM_CONSOLE_MESSAGES: return ai->BotNumConsoleMessages(args[1]);
    // Words 4 to 11 are the eight variables for the chat line. Any of them may be 0, while the
    // chat type in word 2 must be a text.
    case BOTLIB_AI_INITIAL_CHAT:
        ai->BotInitialChat(args[1], TEXT(2), args[3], OPTIONAL_TEXT(4), OPTIONAL_TEXT(5), OPTIONAL_TEXT(6),
                           OPTIONAL_TEXT(7), OPTIONAL_TEXT(8), OPTIONAL_TEXT(9), OPTIONAL_TEXT(10), OPTIONAL_TEXT(11));
        return 0;
    case BOTLIB_AI_NUM_INITIAL_CHATS: return ai->BotNumInitialChats(args[1], TEXT(2));
    // Takes eight optional variables as the initial chat does, but one place later, in words 5 to
    // 12, because this call has one more integer before them.
    case BOTLIB_AI_REPLY_CHAT:
        return ai->BotReplyChat(args[1], TEXT(2), args[3], args[4], OPTIONAL_TEXT(5), OPTIONAL_TEXT(6),
                                OPTIONAL_TEXT(7), OPTIONAL_TEXT(8), OPTIONAL_TEXT(9), OPTIONAL_TEXT(10),
                                OPTIONAL_TEXT(11), OPTIONAL_TEXT(12));
    case BOTLIB_AI_CHAT_LENGTH: return ai->BotChatLength(args[1]);
    case BOTLIB_AI_ENTER_CHAT: ai->BotEnterChat(args[1], args[2], args[3]); return 0;
    case BOTLIB_AI_GET_CHAT_MESSAGE:
        ai->BotGetChatMessage(args[1], SV_GameBuffer(call, args[2], args[3]), args[3]);
        return 0;
    case BOTLIB_AI_STRING_CONTAINS: return ai->StringContains(TEXT(1), TEXT(2), args[3]);
    case BOTLIB_AI_FIND_MATCH: return ai->BotFindMatch(TEXT(1), MATCH(2), args[3]);
    case BOTLIB_AI_MATCH_VARIABLE:
        ai->BotMatchVariable(MATCH(1), args[2], SV_GameBuffer(call, args[3], args[4]), args[4]);
        return 0;
    // The cast removes const because the library takes a writable pointer. Only the text's present
    // extent is checked, which is enough for an edit that doesn't lengthen it; the synonyms call
    // below can lengthen it and therefore uses SV_BotMessage.
    case BOTLIB_AI_UNIFY_WHITE_SPACES: ai->UnifyWhiteSpaces((char *)TEXT(1)); return 0;
    case BOTLIB_AI_NORMALIZE_SYNONYMS: ai->BotNormalizeSynonyms(SV_BotMessage(call, args[1]), args[2]); return 0;
    case BOTLIB_AI_LOAD_CHAT_FILE: return ai->BotLoadChatFile(args[1], TEXT(2), TEXT(3));
    case BOTLIB_AI_SET_CHAT_GENDER: ai->BotSetChatGender(args[1], args[2]); return 0;
    case BOTLIB_AI_SET_CHAT_NAME: ai->BotSetChatName(args[1], TEXT(2), args[3]); return 0;
    // goals
    case BOTLIB_AI_RESET_GOAL_STATE: ai->BotResetGoalState(args[1]); return 0;
    case BOTLIB_AI_RESET_AVOID_GOALS: ai->BotResetAvoidGoals(args[1]); return 0;
    case BOTLIB_AI_REMOVE_FROM_AVOID_GOALS: ai->BotRemoveFromAvoidGoals(args[1], args[2]); return 0;
    case BOTLIB_AI_PUSH_GOAL: ai->BotPushGoal(args[1], GOAL(2)); return 0;
    case BOTLIB_AI_POP_GOAL: ai->BotPopGoal(args[1]); return 0;
    case BOTLIB_AI_EMPTY_GOAL_STACK: ai->BotEmptyGoalStack(args[1]); return 0;
    case BOTLIB_AI_DUMP_AVOID_GOALS: ai->BotDumpAvoidGoals(args[1]); return 0;
    case BOTLIB_AI_DUMP_GOAL_STACK: ai->BotDumpGoalStack(args[1]); return 0;
    case BOTLIB_AI_GOAL_NAME: ai->BotGoalName(args[1], SV_GameBuffer(call, args[2], args[3]), args[3]); return 0;
    case BOTLIB_AI_GET_TOP_GOAL: return ai->BotGetTopGoal(args[1], GOAL(2));
    case BOTLIB_AI_GET_SECOND_GOAL: return ai->BotGetSecondGoal(args[1], GOAL(2));
    case BOTLIB_AI_CHOOSE_LONG_TERM_ITEM_GOAL:
        return ai->BotChooseLongTermItemGoal(args[1], VECTOR(2), INVENTORY(3), args[4]);
    // The inventory is checked at its full fixed size, the goal in word 5 as a complete record,
    // and word 6 is a float.
    case BOTLIB_AI_CHOOSE_NEARBY_ITEM_GOAL:
        return ai->BotChooseNearbyItemGoal(args[1], VECTOR(2), INVENTORY(3), args[4], GOAL(5), FLOAT(6));
    case BOTLIB_AI_TOUCHING_GOAL: return ai->BotTouchingGoal(VECTOR(1), GOAL(2));
    case BOTLIB_AI_ITEM_GOAL_IN_VIS_BUT_NOT_VISIBLE:
        return ai->BotItemGoalInVisButNotVisible(args[1], VECTOR(2), VECTOR(3), GOAL(4));
    case BOTLIB_AI_GET_LEVEL_ITEM_GOAL: return ai->BotGetLevelItemGoal(args[1], TEXT(2), GOAL(3));
    case BOTLIB_AI_GET_NEXT_CAMP_SPOT_GOAL: return ai->BotGetNextCampSpotGoal(args[1], GOAL(2));
    case BOTLIB_AI_GET_MAP_LOCATION_GOAL: return ai->BotGetMapLocationGoal(TEXT(1), GOAL(2));
    case BOTLIB_AI_AVOID_GOAL_TIME: return V_FloatWord(ai->BotAvoidGoalTime(args[1], args[2]));
    case BOTLIB_AI_SET_AVOID_GOAL_TIME: ai->BotSetAvoidGoalTime(args[1], args[2], FLOAT(3)); return 0;
    case BOTLIB_AI_INIT_LEVEL_ITEMS: ai->BotInitLevelItems(); return 0;
    case BOTLIB_AI_UPDATE_ENTITY_ITEMS: ai->BotUpdateEntityItems(); return 0;
    case BOTLIB_AI_LOAD_ITEM_WEIGHTS: return ai->BotLoadItemWeights(args[1], TEXT(2));
    case BOTLIB_AI_FREE_ITEM_WEIGHTS: ai->BotFreeItemWeights(args[1]); return 0;
    case BOTLIB_AI_INTERBREED_GOAL_FUZZY_LOGIC: ai->BotInterbreedGoalFuzzyLogic(args[1], args[2], args[3]); return 0;
    case BOTLIB_AI_SAVE_GOAL_FUZZY_LOGIC: ai->BotSaveGoalFuzzyLogic(args[1], TEXT(2)); return 0;
    case BOTLIB_AI_MUTATE_GOAL_FUZZY_LOGIC: ai->BotMutateGoalFuzzyLogic(args[1], FLOAT(2)); return 0;
    case BOTLIB_AI_ALLOC_GOAL_STATE: return ai->BotAllocGoalState(args[1]);
    case BOTLIB_AI_FREE_GOAL_STATE: ai->BotFreeGoalState(args[1]); return 0;
    // movement
    case BOTLIB_AI_RESET_MOVE_STATE: ai->BotResetMoveState(args[1]); return 0;
    // The result record comes first here and the move state second, unlike the neighbouring calls
    // that take the state in word 1.
    case BOTLIB_AI_MOVE_TO_GOAL:
        ai->BotMoveToGoal((struct bot_moveresult_s *)RECORD(1, BOT_MOVERESULT_SIZE), args[2], GOAL(3), args[4]);
        return 0;
    case BOTLIB_AI_MOVE_IN_DIRECTION: return ai->BotMoveInDirection(args[1], VECTOR(2), FLOAT(3), args[4]);
    case BOTLIB_AI_RESET_AVOID_REACH: ai->BotResetAvoidReach(args[1]); return 0;
    case BOTLIB_AI_RESET_LAST_AVOID_REACH: ai->BotResetLastAvoidReach(args[1]); return 0;
    case BOTLIB_AI_REACHABILITY_AREA: return ai->BotReachabilityArea(VECTOR(1), args[2]);
    case BOTLIB_AI_MOVEMENT_VIEW_TARGET:
        return ai->BotMovementViewTarget(args[1], GOAL(2), args[3], FLOAT(4), VECTOR(5));
    case BOTLIB_AI_PREDICT_VISIBLE_POSITION:
        return ai->BotPredictVisiblePosition(VECTOR(1), args[2], GOAL(3), args[4], VECTOR(5));
    case BOTLIB_AI_ALLOC_MOVE_STATE: return ai->BotAllocMoveState();
    case BOTLIB_AI_FREE_MOVE_STATE: ai->BotFreeMoveState(args[1]); return 0;
    case BOTLIB_AI_INIT_MOVE_STATE:
        ai->BotInitMoveState(args[1], (struct bot_initmove_s *)RECORD(2, BOT_INITMOVE_SIZE));
        return 0;
    case BOTLIB_AI_ADD_AVOID_SPOT: ai->BotAddAvoidSpot(args[1], VECTOR(2), FLOAT(3), args[4]); return 0;
    // weapons
    case BOTLIB_AI_CHOOSE_BEST_FIGHT_WEAPON: return ai->BotChooseBestFightWeapon(args[1], INVENTORY(2));
    case BOTLIB_AI_GET_WEAPON_INFO:
        ai->BotGetWeaponInfo(args[1], args[2], (struct weaponinfo_s *)RECORD(3, BOT_WEAPONINFO_SIZE));
        return 0;
    case BOTLIB_AI_LOAD_WEAPON_WEIGHTS: return ai->BotLoadWeaponWeights(args[1], TEXT(2));
    case BOTLIB_AI_ALLOC_WEAPON_STATE: return ai->BotAllocWeaponState();
    case BOTLIB_AI_FREE_WEAPON_STATE: ai->BotFreeWeaponState(args[1]); return 0;
    case BOTLIB_AI_RESET_WEAPON_STATE: ai->BotResetWeaponState(args[1]); return 0;
    // genetic selection
    case BOTLIB_AI_GENETIC_PARENTS_AND_CHILD_SELECTION:
        return ai->GeneticParentsAndChildSelection(args[1], (float *)SV_BotArray(call, args[2], args[1], sizeof(float)),
                                                   (int *)RECORD(3, sizeof(int32_t)), (int *)RECORD(4, sizeof(int32_t)),
                                                   (int *)RECORD(5, sizeof(int32_t)));
    default: return 0;
    }
#undef GOAL
#undef MATCH
}

// Entry point for the bot calls. args[0] is the call number and its arguments follow. The array
// must hold at least 14 words, as the movement prediction reads up to args[13].
int32_t SV_BotLibSystemCall(int32_t *args) {
    const int call = args[0];
    // Setup and shutdown come before the library is looked up. If setup waited for the test below,
    // it would return 0 while no library is there and could not bring one up.
    if (call == BOTLIB_SETUP) return SV_BotLibSetup();
    if (call == BOTLIB_SHUTDOWN) return SV_BotLibShutdown();
    const botlib_export_t *lib = SV_BotLib();
    // Without a library the answer is 0, and no address among the arguments has been looked at.
    if (!lib) return 0;
    // Three navigation calls are also named singly, besides the range. They must be caught here:
    // SV_BotAICall, where the switch below sends what it doesn't know, has no case for them and
    // would return 0. A new navigation call outside the range needs the same treatment.
    if ((call >= BOTLIB_AAS_FIRST && call <= BOTLIB_AAS_LAST) || call == BOTLIB_AAS_ALTERNATIVE_ROUTE_GOALS ||
        call == BOTLIB_AAS_PREDICT_ROUTE || call == BOTLIB_AAS_POINT_REACHABILITY_AREA_INDEX)
        return SV_BotNavigationCall(&lib->aas, call, args);
    if (call >= BOTLIB_EA_FIRST && call <= BOTLIB_EA_LAST) return SV_BotActionCall(&lib->ea, call, args);
    // These calls use functions in the library's main table rather than in its aas, ea or ai part.
    // The default passes the remaining numbers to the ai part.
    switch (call) {
    case BOTLIB_LIBVAR_SET: return lib->BotLibVarSet(TEXT(1), TEXT(2));
    case BOTLIB_LIBVAR_GET: return lib->BotLibVarGet(TEXT(1), SV_GameBuffer(call, args[2], args[3]), args[3]);
    case BOTLIB_PC_ADD_GLOBAL_DEFINE: return lib->Precomp_AddGlobalDefine(TEXT(1));
    case BOTLIB_START_FRAME: return lib->BotStartFrame(FLOAT(1));
    // The map name may be 0, which TEXT would not accept, so VM_ArgString is used directly.
    case BOTLIB_LOAD_MAP: return lib->BotLoadMap(VM_ArgString(args[1]));
    case BOTLIB_UPDATENTITY:
        // no state unlinks the entity
        return lib->BotUpdateEntity(args[1], (bot_entitystate_t *)VM_CheckRange(args[2], 1, sizeof(bot_entitystate_t)));
    // The text and both vectors may be 0. An address that is given must still have room for a
    // whole vector.
    case BOTLIB_TEST:
        return lib->BotLibTest(args[1], (char *)VM_ArgString(args[2]), (float *)VM_CheckRange(args[3], 1, sizeof(vec3_t)),
                               (float *)VM_CheckRange(args[4], 1, sizeof(vec3_t)));
    case BOTLIB_PC_LOAD_SOURCE: return lib->Precomp_LoadSourceHandle(TEXT(1));
    case BOTLIB_PC_FREE_SOURCE: return lib->Precomp_FreeSourceHandle(args[1]);
    // The token record is measured by sizeof, so it follows precomp_token_t, the type from the
    // included l_precomp.h.
    case BOTLIB_PC_READ_TOKEN:
        return lib->Precomp_ReadTokenHandle(args[1], (struct precomp_token_s *)RECORD(2, sizeof(precomp_token_t)));
    case BOTLIB_PC_SOURCE_FILE_AND_LINE:
        // the name takes at most MAX_QPATH characters and its terminator
        return lib->Precomp_SourceFileAndLine(args[1], (char *)SV_GameMemory(call, args[2], MAX_VPATH + 1, 1),
                                              (int *)RECORD(3, sizeof(int32_t)));
    default: return SV_BotAICall(&lib->ai, call, args);
    }
}
