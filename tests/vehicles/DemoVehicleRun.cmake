# The demo buggy runs in the game: "-loadlevel -frames 120 -nodialog" exits 0,
# the vehicle simulation logs the buggy's mass (and prints nothing of it on the
# standard output), its script logs its gear and the vehicles' services are wired.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoVehicleRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(120 100)
file(READ ${RUN}/scripts/scripts.html html)
if(NOT html MATCHES "Vehicle mass \\[800.000\\]")
  message(FATAL_ERROR "the buggy was not made (no mass in the log)")
endif()
if(DEMO_OUTPUT MATCHES "Mass")
  message(FATAL_ERROR "the buggy's mass is printed on the standard output:\n${DEMO_OUTPUT}")
endif()
if(NOT html MATCHES "demo vehicle gear \\[0\\]")
  message(FATAL_ERROR "the buggy's script did not log its gear")
endif()
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" createVehicles updateVehicleSimulation controlVehicles releaseVehicleSimulations
              releaseAllVehicles vehicleContact vehicleTouchesBody vehicleTouchesPerson vehicleActorContact
              sitInVehicle leaveVehicle vehicleGear)
