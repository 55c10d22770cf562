# Cost growth of torvel's questions over the four callbook sizes, from the
# growth.dat that "torvel-bench growth" writes. run-bench calls it as
#   gnuplot -e "datafile='DIR/growth.dat'; outfile='DIR/growth.png'" bench/growth.gp
if (!exists("datafile")) datafile = 'bench/results/growth.dat'
if (!exists("outfile")) outfile = 'bench/results/growth.png'

set terminal pngcairo size 1100,1500 font "sans,10"
set output outfile

questions = "call-hit call-miss call-forward surname given initial browse state-first state-next zip-first zip-next"
colours = "#1f77b4 #aec7e8 #17becf #d62728 #ff7f0e #e6a817 #8c564b #2ca02c #98df8a #9467bd #c5b0d5"

set logscale x
set xtics ("1.5k" 1500, "15k" 15000, "150k" 150000, "1.5M" 1500000)
set xrange [1000:2250000]
set xlabel "stations in the callbook"
set grid
set key outside right top
set style data linespoints

set multiplot layout 3,1 title "torvel: one host step per question, by callbook size" font ",13"

set title "Bytes read per run from the callbook and white pages"
set logscale y
set yrange [500:*]
set format y "%.0s %cB"
plot for [i=1:words(questions)] datafile index ('torvel '.word(questions, i)) using 1:2 \
       title word(questions, i) lw 2 pt i lc rgb word(colours, i)

set title "Instructions per run (callgrind)"
set yrange [*:*]
set format y "%.1s %c"
plot for [i=1:words(questions)] datafile index ('torvel '.word(questions, i)) using 1:4 \
       title word(questions, i) lw 2 pt i lc rgb word(colours, i), \
     datafile index 'sqlite3 call-hit' using 1:4 title 'sqlite3 call-hit' dt 2 lw 2 lc rgb "black", \
     datafile index 'look call-hit' using 1:4 title 'look call-hit' dt 3 lw 2 lc rgb "gray40"

set title "Median wall time per run, as a ratio to the floor (static C, one line)"
unset logscale y
set format y "%.2f"
set yrange [0:*]
plot for [i=1:words(questions)] datafile index ('torvel '.word(questions, i)) using 1:6 \
       title word(questions, i) lw 2 pt i lc rgb word(colours, i), \
     datafile index 'sqlite3 call-hit' using 1:6 title 'sqlite3 call-hit' dt 2 lw 2 lc rgb "black", \
     datafile index 'look call-hit' using 1:6 title 'look call-hit' dt 3 lw 2 lc rgb "gray40", \
     1.25 title 'target 1.25' dt 4 lc rgb "red"

unset multiplot
