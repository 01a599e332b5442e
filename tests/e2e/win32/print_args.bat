@echo off
rem Prints its first nine arguments as the batch file receives them, one per line on
rem standard error, then hands all of them to the STDIO server beside it.
echo [%1] 1>&2
echo [%2] 1>&2
echo [%3] 1>&2
echo [%4] 1>&2
echo [%5] 1>&2
echo [%6] 1>&2
echo [%7] 1>&2
echo [%8] 1>&2
echo [%9] 1>&2
"%~dp0stdio_server.exe" %*
