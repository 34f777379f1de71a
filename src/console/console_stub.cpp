namespace npc {}
