# The demo level's entities in a game run: "-loadlevel levels/test/room_a_fight.txt
# -frames 120 -nodialog" (the demo level with the hero starting out in room A in
# sight of its soldiers) exits 0, the HTML log has a created row for the player (persons/mhero.xml)
# and the AI soldiers (soldier_b with the level's group 2, the fighting soldier_c, whose battle starts), the
# helicopter (no mover, its flight behavior running), the soldiers' movers' start
# rows and the soldiers' landing on the floor, a row for each
# soldier's animation mapping and a released row for each at exit, no animation row (a clip without its descriptor, refused
# or replaced), and the entity services of the frame are wired. The run
# happens in a copy of the game folder.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoEntityRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(120 150 levels/test/room_a_fight.txt)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
foreach(row
    "Entity \\[[0-9]+\\] player created at \\([^)]*\\), group 0, slots 0 3 4 5 8 9, description persons/mhero.xml"
    "Entity \\[2\\] soldier_a created at \\(710.0, 40.0, 492.0\\), group 1, slots 0 1 2 3 4 6 7 8 9, description persons/soldier_a.xml"
    "Entity \\[3\\] soldier_b created at \\(1530.0, 40.0, 730.0\\), group 2, slots 0 1 2 3 4 6 7 8 9, description persons/soldier_b.xml"
    "Animation mapping of soldier_a: [1-9][0-9]* descriptors" "Animation mapping of soldier_b: [1-9][0-9]* descriptors"
    # The fighting soldier of room A, who sees the hero at the start and fights.
    "Entity \\[[0-9]+\\] soldier_c created at \\(565.0, 40.0, 420.0\\), group 1, slots 0 1 2 3 4 6 7 8 9, description persons/soldier_c.xml"
    "Entity \\[[0-9]+\\] soldier_c behavior CBattleBehavior"
    # The gun turret against room A's far wall.
    "Entity \\[[0-9]+\\] turret created at \\(400.0, 40.0, 770.0\\), group 1, slots 0 1 2 3 4 6 7 8 9, description persons/turret.xml"
    "Entity \\[[0-9]+\\] player released at"
    # The helicopter over room B flies without a mover, in room B's group.
    "Entity \\[[0-9]+\\] heli created at \\(1250.0, 100.0, 620.0\\), group 2, slots 0 1 2 [5-9 ]*, description persons/heli.xml"
    "Entity \\[[0-9]+\\] heli behavior CHelicopterBehavior"
    # The movers start where the persons stand; the soldiers, 40 above the
    # floor, fall through theirs and end on it.
    "Mover of entity \\[[0-9]+\\] player started at \\(700, 0, 300\\)" "Mover of entity \\[2\\] soldier_a started at \\(710, 40, 492\\)"
    "Mover of entity \\[3\\] soldier_b started at \\(1530, 40, 730\\)"
    "Entity \\[2\\] soldier_a released at \\([-0-9.]+, -?[0-9]\\.[0-9], [-0-9.]+\\)"
    "Entity \\[3\\] soldier_b released at \\([-0-9.]+, -?[0-9]\\.[0-9], [-0-9.]+\\)")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the row \"${row}\"")
  endif()
endforeach()
require_no_animation_row("${html}")
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" deliverEvents entityStep activeEntityPersons resyncEntity pingEntity
              setEntityPositionByIndex entityManagerMode createEntityManager
              releaseEntityManager gameUpdate gameDraw mainEntityValue reloadAbilities
              entityBonePalette runScriptChunk toolIdByName playerMoverFeet playerMoverStance
              setHeroRiding releaseCarriedActor postBodyDamage postHeroDamage heroEntityParam
              setHeroEntityParam entityParamByIndex postHeroSoundEvent heroMoverState
              drainTargetUnderCrosshair postDrainDamage postAsphyxiateEvent reloadHeroEntitySettings
              entityPosition playerPersonIndex personEntityGroup personEntityDead lowerPersonAmmo
              postDamageEvent postDangerousEvent heroDead keepDeadBody createKilledCamera endHeroToolEffect
              requestEntityDeathFromDesc vehicleHitsPerson
              saveEntityManager loadEntityManager saveAiObjects loadAiObjects)
# The guns' and blades' impacts of the combat.
require_wired("${log}" playImpactSound restartImpactEmitter damageNakModelHit)
