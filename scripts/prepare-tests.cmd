@echo off
rem prepare-tests.cmd: runs tervalo-gen once per test number, checks each file
rem and keeps it under a numbered name, running a test number again when its
rem file repeats an earlier one (runs within one tick write the same file).
rem
rem usage: prepare-tests.cmd COUNT [FOLDER] [/n PATTERN] [/g PROGRAM]
rem                          [/c PROGRAM] [/s FOLDER] [/t TRIES] [/f]
rem   COUNT       how many test files to write, numbered 1 to COUNT
rem   FOLDER      where to keep them (default: tests)
rem   /n PATTERN  file name, with # for the number (default: #.in, giving 01.in)
rem   /g PROGRAM  the generator (default: tervalo-gen.exe beside this script,
rem               in ..\build\windows, or on PATH)
rem   /c PROGRAM  the format checker (default: tervalo-check.exe, found alike)
rem   /s FOLDER   the scratch folder the generator runs in (default: a new one)
rem   /t TRIES    runs per test number before a repeated file is given up on
rem   /f          overwrite files that already exist in FOLDER
setlocal enableextensions

set "count="
set "folder="
set "pattern=#.in"
set "generator="
set "checker="
set "scratch="
set "own_scratch="
set "tries=100"
set "force="

:options
if "%~1"=="" goto options_done
if /i "%~1"=="/n" (set "pattern=%~2" & shift & shift & goto options)
if /i "%~1"=="/g" (set "generator=%~f2" & shift & shift & goto options)
if /i "%~1"=="/c" (set "checker=%~f2" & shift & shift & goto options)
if /i "%~1"=="/s" (set "scratch=%~f2" & shift & shift & goto options)
if /i "%~1"=="/t" (set "tries=%~2" & shift & shift & goto options)
if /i "%~1"=="/f" (set "force=yes" & shift & goto options)
if not defined count (set "count=%~1" & shift & goto options)
if not defined folder (set "folder=%~1" & shift & goto options)
goto usage
:options_done
if not defined count goto usage
if not defined folder set "folder=tests"
set /a "count_number=%count%" 2>nul
if not "%count_number%"=="%count%" goto usage
if %count% lss 1 goto usage

if not defined generator call :find generator tervalo-gen.exe
if not defined checker call :find checker tervalo-check.exe
if not exist "%generator%" (
  >&2 echo prepare-tests: cannot find the generator tervalo-gen.exe ^(use /g^)
  exit /b 2
)
if not exist "%checker%" (
  >&2 echo prepare-tests: cannot find the checker tervalo-check.exe ^(use /c^)
  exit /b 2
)

for /f "tokens=1* delims=#" %%a in ("x%pattern%") do (
  set "prefix=%%a"
  set "suffix=%%b"
)
set "prefix=%prefix:~1%"
set "width=2"
if %count% geq 100 set "width=3"
if %count% geq 1000 set "width=4"
if %count% geq 10000 set "width=5"

rem Outcomes are tested apart: some cmd versions apply a trailing "or" to
rem the if itself.
if not exist "%folder%\" mkdir "%folder%"
if not exist "%folder%\" (
  >&2 echo prepare-tests: cannot make the folder %folder%
  exit /b 1
)
rem Loops count with goto: a loop that must stop early is no for /l.
if defined force goto existing_checked
set /a i=1
:next_existing
if %i% gtr %count% goto existing_checked
call :refuse_existing %i%
if errorlevel 1 exit /b 1
set /a i+=1
goto next_existing
:existing_checked

if not defined scratch (
  set "scratch=%TEMP%\prepare-tests-%RANDOM%%RANDOM%"
  set "own_scratch=yes"
)
if not exist "%scratch%\" mkdir "%scratch%"
if not exist "%scratch%\" (
  >&2 echo prepare-tests: cannot make the scratch folder %scratch%
  exit /b 1
)

set /a i=1
:next_test
if %i% gtr %count% goto all_written
call :one %i%
if errorlevel 1 goto failed
set /a i+=1
goto next_test
:all_written
>&2 echo prepare-tests: wrote %count% files in %folder%
call :clean
exit /b 0

:failed
set "status=%errorlevel%"
call :clean
exit /b %status%

:clean
if defined own_scratch rmdir /s /q "%scratch%" 2>nul
goto :eof

rem Writes test %1, running it again while its file repeats a kept one.
:one
call :name_of %1
set "target=%folder%\%name%"
set /a run=1
:again
pushd "%scratch%"
"%generator%" %1 > report
set "status=%errorlevel%"
popd
if not "%status%"=="0" (
  type "%scratch%\report" 1>&2
  >&2 echo prepare-tests: tervalo-gen failed on test %1 with status %status%
  exit /b %status%
)
"%checker%" "%scratch%\TERVALO.INP"
if errorlevel 1 (
  >&2 echo prepare-tests: the file of test %1 is not in the expected format
  exit /b 1
)
set "same="
call :repeated %1
if not defined same goto keep
if %run% geq %tries% (
  >&2 echo prepare-tests: test %1 still repeats %same% after %run% runs; giving up
  exit /b 1
)
set /a run+=1
goto again
:keep
move /y "%scratch%\TERVALO.INP" "%target%" >nul
if errorlevel 1 exit /b 1
if %run% gtr 1 (
  >&2 echo prepare-tests: %1/%count% %target% ^(after %run% runs: earlier ones repeated a kept file^)
) else (
  >&2 echo prepare-tests: %1/%count% %target%
)
exit /b 0

rem Sets same to the kept file that the new file repeats, if any.
:repeated
for %%n in ("%scratch%\TERVALO.INP") do set "size=%%~zn"
set /a last=%1-1
for /l %%j in (1,1,%last%) do call :compare %%j
goto :eof

:compare
if defined same goto :eof
call :name_of %1
for %%k in ("%folder%\%name%") do if not "%%~zk"=="%size%" goto :eof
fc /b "%scratch%\TERVALO.INP" "%folder%\%name%" >nul 2>&1
if not errorlevel 1 set "same=%folder%\%name%"
goto :eof

rem Sets name to the file name of test %1.
:name_of
set "digits=0000%1"
call set "digits=%%digits:~-%width%%%"
set "name=%prefix%%digits%%suffix%"
goto :eof

:refuse_existing
call :name_of %1
if exist "%folder%\%name%" (
  >&2 echo prepare-tests: %folder%\%name% exists; nothing was written ^(use /f to overwrite^)
  exit /b 1
)
exit /b 0

rem Sets %1 to the path of program %2: beside this script, in the build, or on PATH.
:find
if exist "%~dp0%2" (set "%1=%~dp0%2" & goto :eof)
if exist "%~dp0..\build\windows\%2" (set "%1=%~dp0..\build\windows\%2" & goto :eof)
for %%p in (%2) do set "%1=%%~$PATH:p"
goto :eof

:usage
>&2 echo usage: prepare-tests.cmd COUNT [FOLDER] [/n PATTERN] [/g PROGRAM] [/c PROGRAM] [/s FOLDER] [/t TRIES] [/f]
exit /b 2
